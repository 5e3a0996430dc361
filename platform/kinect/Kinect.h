// The depth sensor's SDK as the capture object calls it: COM-style interfaces with
// HRESULT results (negative is a failure) and AddRef/Release reference counting.
// GetDefaultKinectSensor hands out a simulated sensor (SimulatedSensor.h) that renders
// SimulatedScene.h; tests replace it or make calls fail through KinectTestSeam.h.
// Only the calls the capture object makes are here: no bodies, audio or long exposure.
#pragma once

#include <cstdint>

typedef int32_t HRESULT;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t UINT16;
typedef uint8_t BYTE;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_PENDING ((HRESULT)0x8000000A)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// Bits of the frame-source set given to OpenMultiSourceFrameReader.
enum FrameSourceTypes {
    FrameSourceTypes_None = 0,
    FrameSourceTypes_Color = 0x1,
    FrameSourceTypes_Infrared = 0x2,
    FrameSourceTypes_Depth = 0x8,
};

enum ColorImageFormat {
    ColorImageFormat_None = 0,
    ColorImageFormat_Rgba = 1,
    ColorImageFormat_Yuv = 2,
    ColorImageFormat_Bgra = 3,
    ColorImageFormat_Bayer = 4,
    ColorImageFormat_Yuy2 = 5,
};

// A position in the colour image, in colour pixels (pixel centres at integers).
struct ColorSpacePoint {
    float X;
    float Y;
};

// A position in the depth image, in depth pixels (pixel centres at integers).
struct DepthSpacePoint {
    float X;
    float Y;
};

class IUnknown {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;   // the object is gone once the count reaches 0

protected:
    virtual ~IUnknown() = default;
};

class IFrameDescription : public IUnknown {
public:
    virtual HRESULT get_Width(int* width) = 0;
    virtual HRESULT get_Height(int* height) = 0;
    virtual HRESULT get_HorizontalFieldOfView(float* degrees) = 0;
    virtual HRESULT get_VerticalFieldOfView(float* degrees) = 0;
};

class IDepthFrame : public IUnknown {
public:
    // The frame's own buffer of 512 x 424 millimetres (0: nothing in range), row-major,
    // valid until the frame is released.
    virtual HRESULT AccessUnderlyingBuffer(UINT* capacity, UINT16** buffer) = 0;
    virtual HRESULT get_FrameDescription(IFrameDescription** description) = 0;
};

class IInfraredFrame : public IUnknown {
public:
    virtual HRESULT AccessUnderlyingBuffer(UINT* capacity, UINT16** buffer) = 0;
    virtual HRESULT get_FrameDescription(IFrameDescription** description) = 0;
};

class IColorFrame : public IUnknown {
public:
    // Converts the 1920 x 1080 image into `frameData` (capacity in bytes); only
    // ColorImageFormat_Rgba is supported.
    virtual HRESULT CopyConvertedFrameDataToArray(UINT capacity, BYTE* frameData,
                                                  ColorImageFormat colorFormat) = 0;
    virtual HRESULT get_FrameDescription(IFrameDescription** description) = 0;
};

class IDepthFrameReference : public IUnknown {
public:
    virtual HRESULT AcquireFrame(IDepthFrame** depthFrame) = 0;
};

class IInfraredFrameReference : public IUnknown {
public:
    virtual HRESULT AcquireFrame(IInfraredFrame** infraredFrame) = 0;
};

class IColorFrameReference : public IUnknown {
public:
    virtual HRESULT AcquireFrame(IColorFrame** colorFrame) = 0;
};

class IMultiSourceFrame : public IUnknown {
public:
    virtual HRESULT get_DepthFrameReference(IDepthFrameReference** reference) = 0;
    virtual HRESULT get_InfraredFrameReference(IInfraredFrameReference** reference) = 0;
    virtual HRESULT get_ColorFrameReference(IColorFrameReference** reference) = 0;
};

class IMultiSourceFrameReader : public IUnknown {
public:
    // A frame newer than the last one this reader acquired, or E_PENDING after waiting
    // about a millisecond for one.
    virtual HRESULT AcquireLatestFrame(IMultiSourceFrame** multiSourceFrame) = 0;
};

class ICoordinateMapper : public IUnknown {
public:
    // For every depth pixel, row-major, its position in the colour image; pixels with
    // no depth get minus infinity.
    virtual HRESULT MapDepthFrameToColorSpace(UINT depthPointCount, const UINT16* depthFrameData,
                                              UINT colorPointCount,
                                              ColorSpacePoint* colorSpacePoints) = 0;
    // For every colour pixel, row-major, its position in the depth image; colour pixels
    // that no depth pixel covers get minus infinity.
    virtual HRESULT MapColorFrameToDepthSpace(UINT depthDataPointCount,
                                              const UINT16* depthFrameData,
                                              UINT depthPointCount,
                                              DepthSpacePoint* depthSpacePoints) = 0;
};

class IKinectSensor : public IUnknown {
public:
    virtual HRESULT Open() = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT get_CoordinateMapper(ICoordinateMapper** coordinateMapper) = 0;
    virtual HRESULT OpenMultiSourceFrameReader(DWORD enabledFrameSourceTypes,
                                               IMultiSourceFrameReader** multiSourceFrameReader) = 0;
};

// The default sensor, with a reference for the caller.
HRESULT GetDefaultKinectSensor(IKinectSensor** defaultKinectSensor);
