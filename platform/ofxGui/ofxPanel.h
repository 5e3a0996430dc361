// ofxPanel: a GUI panel for a parameter group, drawn with Dear ImGui as a 200 px wide
// window at the panel's position: a header with the group's name and load and save
// icons, then one control per member in the group's order (a toggle per bool, a slider
// per int or float, three sliders per vector, a read-only "name: value" line per
// string, cut short after three lines, a collapsible section per nested group). The panel shares its group with
// whoever set it up. Its settings file is read and written only when asked (the icons,
// loadFromFile, saveToFile), never automatically.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ofGraphics.h"
#include "ofParameterGroup.h"
#include "ofVectorMath.h"
#include "ofxSettingsDocument.h"

class ofxPanel {
public:
    static constexpr float kWidth = 200;

    ofxPanel() = default;
    ofxPanel(const ofxPanel&) = delete;
    ofxPanel& operator=(const ofxPanel&) = delete;

    ofxPanel* setup(ofParameterGroup& group, const std::string& filename = "settings.xml", float x = 10,
                    float y = 10);
    // Names the group the panel shows (the group is shared, so its owner sees the name).
    void setName(const std::string& name) { group_.setName(name); }
    std::string getName() const { return group_.getName(); }
    // Adds a nested group to the shown group.
    void add(ofParameterGroup& group) { group_.add(group); }
    void setPosition(float x, float y) { position_.set(x, y); }
    ofVec2f getPosition() const { return position_; }
    float getWidth() const { return kWidth; }
    float getHeight() const { return height_; }   // as last drawn
    ofParameterGroup& getParameter() { return group_; }
    const std::string& getFilename() const { return filename_; }
    // Where the panel, the control of a member (by name, first match) and the header's
    // icons were last drawn, in window pixels; empty before the first draw.
    ofRectangle getShape() const { return shape_; }
    ofRectangle getControlShape(const std::string& name) const;
    ofRectangle getLoadIconShape() const { return loadIcon_; }
    ofRectangle getSaveIconShape() const { return saveIcon_; }

    // Submits the panel to the current frame of the window's GUI; it is rendered at the
    // end of the frame, over what the frame drew.
    void draw();

    // Reads the file into the panel's document, then sets the group's values from it.
    void loadFromFile(const std::string& filename);
    // Reads the file first (so that what the panel does not know survives), puts the
    // group's values into the document and writes it back. Where no file is, the values
    // alone are written.
    void saveToFile(const std::string& filename);

private:
    void drawHeader();
    void drawMembers(const ofParameterGroup& group);

    ofParameterGroup group_;
    std::string filename_ = "settings.xml";
    ofVec2f position_{10, 10};
    float height_ = 0;
    ofRectangle shape_, loadIcon_, saveIcon_;
    std::vector<std::pair<std::string, ofRectangle>> controls_;
    ofxSettingsDocument document_;
};
