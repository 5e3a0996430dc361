// Everything of the framework layer in one include.
#pragma once

#include "ofConstants.h"
#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofBaseTypes.h"
#include "ofBufferObject.h"
#include "ofCamera.h"
#include "ofEvent.h"
#include "ofEvents.h"
#include "ofFbo.h"
#include "ofFileUtils.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofMatrix4x4.h"
#include "ofPixels.h"
#include "ofQuaternion.h"
#include "ofShader.h"
#include "ofTexture.h"
#include "ofUtils.h"
#include "ofVbo.h"
#include "ofVectorMath.h"
#if __has_include("ofParameter.h")
#include "ofParameter.h"
#endif
#if __has_include("ofParameterGroup.h")
#include "ofParameterGroup.h"
#endif
#if __has_include("ofEasyCam.h")
#include "ofEasyCam.h"
#endif
