// ofParameter<T>: a named value with a range and a change event, for bool, int, float,
// std::string and ofVec3f. Copies share one value, name, range and event, which is how
// a group, a panel and their owner all see the same parameter. Setting the value always
// notifies the listeners, also when the value does not change. Main thread only.
#pragma once

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "ofEvent.h"
#include "ofUtils.h"
#include "ofVectorMath.h"

class ofAbstractParameter {
public:
    virtual ~ofAbstractParameter() = default;

    virtual std::string getName() const = 0;
    virtual void setName(const std::string& name) = 0;
    // The name as an XML element name: space and < > { } [ ] , ( ) / \ . become '_'.
    virtual std::string getEscapedName() const { return escape(getName()); }
    static std::string escape(const std::string& name);

    // Text forms: a bool is 1 or 0, an int decimal, a float the default stream form
    // (six significant digits), a vector "x, y, z", a string unchanged.
    virtual std::string toString() const = 0;
    // Sets the value through the parameter (its listeners run).
    virtual void fromString(const std::string& text) = 0;

    virtual bool isSerializable() const = 0;
    virtual void setSerializable(bool serializable) = 0;

    // A copy that shares this parameter's value (what a group keeps).
    virtual std::shared_ptr<ofAbstractParameter> newReference() const = 0;
};

namespace ofParameterDetail {
template <class T>
struct Range {
    static T min() { return std::numeric_limits<T>::lowest(); }
    static T max() { return std::numeric_limits<T>::max(); }
};
template <>
struct Range<bool> {
    static bool min() { return false; }
    static bool max() { return true; }
};
template <>
struct Range<std::string> {
    static std::string min() { return {}; }
    static std::string max() { return {}; }
};
template <>
struct Range<ofVec3f> {
    static ofVec3f min() { return ofVec3f(std::numeric_limits<float>::lowest()); }
    static ofVec3f max() { return ofVec3f(std::numeric_limits<float>::max()); }
};
}  // namespace ofParameterDetail

template <class T>
class ofParameter : public ofAbstractParameter {
public:
    ofParameter() : obj_(std::make_shared<Value>()) {}
    ofParameter(const T& v) : ofParameter() { obj_->value = v; }
    ofParameter(const std::string& name, const T& v) : ofParameter(v) { obj_->name = name; }
    ofParameter(const std::string& name, const T& v, const T& min, const T& max) : ofParameter(name, v) {
        obj_->min = min;
        obj_->max = max;
    }
    // Copies (and moves, which leave the source usable) share the value.
    ofParameter(const ofParameter& other) = default;
    ofParameter(ofParameter&& other) noexcept : obj_(other.obj_) {}
    // Assigning another parameter takes over its value (and notifies), the way
    // assigning a plain value does; this parameter stays the one its groups hold.
    ofParameter& operator=(const ofParameter& other) {
        if (obj_ != other.obj_) set(other.get());
        return *this;
    }
    ofParameter& operator=(ofParameter&& other) { return *this = static_cast<const ofParameter&>(other); }
    ofParameter& operator=(const T& v) { return set(v); }

    ofParameter& set(const T& v) {
        obj_->value = v;
        T args = obj_->value;   // listeners get a copy: setting the parameter from one is safe
        obj_->changed.notify(args);
        return *this;
    }
    ofParameter& set(const std::string& name, const T& v) {
        obj_->name = name;
        return set(v);
    }
    ofParameter& set(const std::string& name, const T& v, const T& min, const T& max) {
        obj_->name = name;
        obj_->min = min;
        obj_->max = max;
        return set(v);
    }

    const T& get() const { return obj_->value; }
    operator const T&() const { return obj_->value; }
    const T* operator->() const { return &obj_->value; }

    void setMin(const T& min) { obj_->min = min; }
    void setMax(const T& max) { obj_->max = max; }
    const T& getMin() const { return obj_->min; }
    const T& getMax() const { return obj_->max; }

    std::string getName() const override { return obj_->name; }
    void setName(const std::string& name) override { obj_->name = name; }

    std::string toString() const override {
        if constexpr (std::is_same_v<T, std::string>) return obj_->value;
        else return ofToString(obj_->value);
    }
    void fromString(const std::string& text) override {
        if constexpr (std::is_same_v<T, std::string>) {
            set(text);
        } else if constexpr (std::is_same_v<T, bool>) {
            // Read as a number: "1" is true, "0" and words such as "true" are false.
            set(ofFromString<long long>(text) != 0);
        } else if constexpr (std::is_arithmetic_v<T>) {
            // Text that does not convert gives 0; out-of-range numbers saturate.
            set(ofFromString<T>(text));
        } else {
            // Components that the text lacks keep their current values.
            T v = obj_->value;
            std::istringstream in(text);
            in >> v;
            set(v);
        }
    }

    bool isSerializable() const override { return obj_->serializable; }
    void setSerializable(bool serializable) override { obj_->serializable = serializable; }

    std::shared_ptr<ofAbstractParameter> newReference() const override {
        return std::make_shared<ofParameter<T>>(*this);
    }
    bool isReferenceTo(const ofParameter& other) const { return obj_ == other.obj_; }

    // Listeners of the change event: void (C::*)(T&) or bool (C::*)(T&).
    template <class C, class M>
    void addListener(C* object, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
        obj_->changed.add(object, method, priority);
    }
    template <class C, class M>
    void removeListener(C* object, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
        obj_->changed.remove(object, method, priority);
    }
    ofEvent<T>& getChangedEvent() { return obj_->changed; }
    size_t getNumListeners() const { return obj_->changed.size(); }

private:
    struct Value {
        std::string name;
        T value{};
        T min = ofParameterDetail::Range<T>::min();
        T max = ofParameterDetail::Range<T>::max();
        bool serializable = true;
        ofEvent<T> changed;
    };
    std::shared_ptr<Value> obj_;
};
