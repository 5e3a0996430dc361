// PointCompaction: the list of grid points that the point cloud and the velocity arrows
// can show, made on the GPU from the position and velocity images, so that the draws
// send only those points. On this driver every point that reaches a draw costs time on
// the drawing thread, and the points without a position all pile up on the world origin.
//
// The lists keep the grid's order, so the picture is the same as drawing every point:
// - points: every point whose sampled position is not the origin, plus the first and the
//   last one that is. Every point at the origin has the same clip position, so with a
//   depth test of "less" (the scene view) only the first can show there, and with no
//   depth buffer (the top view) only the last can;
// - arrows: every point with a position other than the origin and a velocity other than
//   zero; the others give a ribbon without length or width, which draws nothing.
// Each point is classified by sampling the images exactly as the point and arrow
// programs do, so a sample that filtering moves off zero is classified as drawn.
// Two compute passes (runs of 32 points classified into bit masks and counted per work
// group, then the lists, each run's place summed from the counts before it) and two
// indirect draws; nothing is read back. Main thread only, GL context current.
#pragma once

#include "ofBufferObject.h"
#include "ofShader.h"
#include "ofTexture.h"
#include "ofVbo.h"

class PointCompaction {
public:
    // Compiles both passes and allocates the lists for a grid of `width` x `height`
    // points, numbered row by row. False (with a logged reason) when a pass did not link.
    bool setup(int width, int height);
    bool isReady() const { return ready_; }

    // Lists the points of the grid: `colors` is the texture the point program takes its
    // colours from (its size places the samples), `positions` and `velocities` the images
    // the point and arrow programs sample. Without `withArrows` the arrow list is empty.
    void compact(const ofTexture& colors, const ofTexture& positions, const ofTexture& velocities,
                 bool withArrows);

    // Draw the listed points of `grid` (a vertex per grid point, in the grid's order)
    // with the program and matrices the caller has bound, like ofVbo::draw.
    void drawPoints(const ofVbo& grid) const;
    void drawArrows(const ofVbo& grid) const;

    // The lists as the draws read them: grid indices (GL_UNSIGNED_INT) and the two
    // DrawElementsIndirectCommand, points at byte 0 and arrows at byte 20.
    const ofBufferObject& getPointList() const { return points_; }
    const ofBufferObject& getArrowList() const { return arrows_; }
    const ofBufferObject& getCommands() const { return commands_; }

private:
    ofShader classifyShaders_[2][2];   // [with arrows][same size]
    ofShader listShader_;
    ofBufferObject runs_;       // per run of 32 points: origin and arrow bits
    ofBufferObject groups_;     // per 64 runs: counts, first and last point at the origin
    ofBufferObject points_;     // point indices
    ofBufferObject arrows_;     // arrow indices
    ofBufferObject commands_;   // the draws of the points and of the arrows
    int width_ = 0, count_ = 0, numRuns_ = 0, numGroups_ = 0;
    bool ready_ = false;
};
