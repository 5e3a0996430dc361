// CPU images: ofPixels (bytes), ofShortPixels (16-bit) and ofFloatPixels.
// Row-major, channels interleaved: channel c of pixel (x, y) is element
// (y * width + x) * channels + c. Storage is allocated once and not cleared.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

template <class T>
class ofPixels_ {
public:
    ofPixels_() = default;
    ofPixels_(const ofPixels_& o) { *this = o; }
    ofPixels_& operator=(const ofPixels_& o) {
        if (this == &o) return *this;
        if (!o.isAllocated()) { clear(); return *this; }
        allocate(o.width_, o.height_, o.channels_);
        std::memcpy(data_.get(), o.data_.get(), o.getTotalBytes());
        return *this;
    }
    ofPixels_(ofPixels_&&) noexcept = default;
    ofPixels_& operator=(ofPixels_&&) noexcept = default;

    // Allocates w x h x channels elements, uncleared. Same size again keeps the storage.
    void allocate(size_t w, size_t h, size_t channels) {
        if (data_ && w == width_ && h == height_ && channels == channels_) return;
        width_ = w; height_ = h; channels_ = channels;
        data_.reset(new T[w * h * channels]);
    }
    void clear() { data_.reset(); width_ = height_ = channels_ = 0; }
    void set(T value) { std::fill(data_.get(), data_.get() + size(), value); }
    void set(size_t channel, T value) {
        for (size_t i = channel; i < size(); i += channels_) data_[i] = value;
    }

    bool isAllocated() const { return data_ != nullptr; }
    T* getData() { return data_.get(); }
    const T* getData() const { return data_.get(); }
    size_t getWidth() const { return width_; }
    size_t getHeight() const { return height_; }
    size_t getNumChannels() const { return channels_; }
    size_t getBytesPerChannel() const { return sizeof(T); }
    size_t getBytesPerPixel() const { return sizeof(T) * channels_; }
    size_t getBytesStride() const { return getBytesPerPixel() * width_; }
    size_t size() const { return width_ * height_ * channels_; }     // elements
    size_t getTotalBytes() const { return size() * sizeof(T); }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    std::unique_ptr<T[]> data_;
    size_t width_ = 0, height_ = 0, channels_ = 0;
};

using ofPixels = ofPixels_<unsigned char>;
using ofShortPixels = ofPixels_<unsigned short>;
using ofFloatPixels = ofPixels_<float>;
