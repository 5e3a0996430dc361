#include "ofxPanel.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <vector>

#include <imgui.h>

#include "ofxGuiContext.h"

namespace {

// A slider format that shows the name inside the slider ('%' in names kept literal).
std::string sliderFormat(const std::string& name, const char* value) {
    std::string f;
    for (char c : name) {
        if (c == '%') f += '%';
        f += c;
    }
    return f + " " + value;
}

// The panels are worked with the mouse only: no Ctrl+click text entry, so they never
// take keys from the application (whose keys load and save the settings).
constexpr ImGuiSliderFlags kNoTextInput = ImGuiSliderFlags_NoInput;

// ImGui's sliders take ranges of at most half their type's span; beyond that (the
// default range of a parameter that was given none) a drag field stands in.
bool sliderRange(int min, int max) { return min < max && min >= INT_MIN / 2 && max <= INT_MAX / 2; }
bool sliderRange(float min, float max) { return min < max && min >= -FLT_MAX / 2 && max <= FLT_MAX / 2; }

bool intControl(const std::string& name, int& v, int min, int max) {
    ImGui::SetNextItemWidth(-FLT_MIN);
    std::string format = sliderFormat(name, "%d");
    if (sliderRange(min, max)) return ImGui::SliderInt("##v", &v, min, max, format.c_str(), kNoTextInput);
    return ImGui::DragInt("##v", &v, 1.0f, 0, 0, format.c_str(), kNoTextInput);
}

bool floatControl(const char* id, const std::string& name, float& v, float min, float max) {
    ImGui::SetNextItemWidth(-FLT_MIN);
    std::string format = sliderFormat(name, "%.3f");
    if (sliderRange(min, max)) return ImGui::SliderFloat(id, &v, min, max, format.c_str(), kNoTextInput);
    return ImGui::DragFloat(id, &v, 0.01f, 0, 0, format.c_str(), kNoTextInput);
}

// A value shown whole costs ImGui memory and vertices in proportion to its length (a
// few thousand characters exhaust its 16-bit vertex indices and end the program), so a
// text line shows at most kTextLines wrapped lines, cut short with "..." where the text
// does not fit. The panel is 200 pixels wide: kTextBytes is more than those lines hold.
constexpr int kTextLines = 3;
constexpr size_t kTextBytes = 512;

// The longest prefix of at most `n` bytes that does not split a UTF-8 sequence.
size_t utf8Prefix(const std::string& s, size_t n) {
    if (n >= s.size()) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// `head` followed by `text`, wrapped to the panel.
void textLine(const std::string& head, const std::string& text = {}) {
    std::string shown = head + text.substr(0, utf8Prefix(text, kTextBytes));
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float most = kTextLines * ImGui::GetTextLineHeight() + 0.5f;
    auto fits = [&](const std::string& s) { return ImGui::CalcTextSize(s.c_str(), nullptr, false, width).y <= most; };
    if (shown.size() < head.size() + text.size() || !fits(shown)) {
        // The longest start that fits with the ellipsis, cut between characters.
        std::vector<size_t> cuts;
        for (size_t i = 0; i <= shown.size(); ++i)
            if (i == shown.size() || (static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80) cuts.push_back(i);
        size_t lo = 0, hi = cuts.size() - 1;
        while (lo < hi) {
            size_t mid = (lo + hi + 1) / 2;
            if (fits(shown.substr(0, cuts[mid]) + "...")) lo = mid;
            else hi = mid - 1;
        }
        shown = shown.substr(0, cuts[lo]) + "...";
    }
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopTextWrapPos();
}

// The header's icons, drawn as shapes: an open folder (load) and a floppy disk (save).
void drawLoadIcon(ImDrawList* d, ImVec2 p, float s, ImU32 c) {
    d->AddRectFilled(ImVec2(p.x + 1, p.y + 3), ImVec2(p.x + s * 0.45f, p.y + 5), c);
    d->AddRect(ImVec2(p.x + 1, p.y + 5), ImVec2(p.x + s - 3, p.y + s - 2), c);
    d->AddQuadFilled(ImVec2(p.x + 3, p.y + 8), ImVec2(p.x + s - 1, p.y + 8), ImVec2(p.x + s - 3, p.y + s - 2),
                     ImVec2(p.x + 1, p.y + s - 2), c);
}
void drawSaveIcon(ImDrawList* d, ImVec2 p, float s, ImU32 c) {
    d->AddRect(ImVec2(p.x + 2, p.y + 2), ImVec2(p.x + s - 2, p.y + s - 2), c);
    d->AddRectFilled(ImVec2(p.x + 5, p.y + 2), ImVec2(p.x + s - 5, p.y + 6), c);
    d->AddRectFilled(ImVec2(p.x + 5, p.y + s - 7), ImVec2(p.x + s - 5, p.y + s - 2), c);
}

ofRectangle lastItem() {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return ofRectangle(a.x, a.y, b.x - a.x, b.y - a.y);
}

bool iconButton(const char* id, const char* tip, void (*icon)(ImDrawList*, ImVec2, float, ImU32),
                ofRectangle& shape) {
    const float s = 16;
    ImVec2 p = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton(id, ImVec2(s, s));
    shape = lastItem();
    ImU32 colour = ImGui::GetColorU32(ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered : ImGuiCol_Text);
    icon(ImGui::GetWindowDrawList(), p, s, colour);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    return clicked;
}

}  // namespace

ofxPanel* ofxPanel::setup(ofParameterGroup& group, const std::string& filename, float x, float y) {
    group_ = group;
    filename_ = filename;
    position_.set(x, y);
    return this;
}

void ofxPanel::loadFromFile(const std::string& filename) {
    document_.load(filename);
    document_.read(group_);
}

void ofxPanel::saveToFile(const std::string& filename) {
    // Where there is no file, one is written afresh from the values: the document of an
    // earlier read or save would bring along what that file held (its empty element of
    // the root's name among it), though the file is gone.
    bool missing = false;
    document_.load(filename, &missing);
    if (missing) document_.clear();
    if (document_.write(group_)) document_.save(filename);   // a half-written document is not saved
}

void ofxPanel::draw() {
    ofxGuiContext* context = ofxGuiContext::forCurrentWindow();
    if (!context) return;
    context->makeCurrent();
    ImGui::SetNextWindowPos(ImVec2(position_.x, position_.y), ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(kWidth, 0), ImVec2(kWidth, FLT_MAX));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    // One window per panel object, whatever its group is called.
    std::string id = "##ofxPanel" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    controls_.clear();
    if (ImGui::Begin(id.c_str(), nullptr, flags)) {
        drawHeader();
        drawMembers(group_);
    }
    ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    height_ = size.y;
    shape_ = ofRectangle(pos.x, pos.y, size.x, size.y);
    context->reportPanelRect(shape_);
    ImGui::End();
}

ofRectangle ofxPanel::getControlShape(const std::string& name) const {
    for (auto& c : controls_)
        if (c.first == name) return c.second;
    return {};
}

void ofxPanel::drawHeader() {
    ImDrawList* d = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    const ImGuiStyle& style = ImGui::GetStyle();
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth();
    d->AddRectFilled(ImVec2(ImGui::GetWindowPos().x, ImGui::GetWindowPos().y),
                     ImVec2(right, p.y + 16 + style.ItemSpacing.y * 0.5f), ImGui::GetColorU32(ImGuiCol_TitleBgActive));
    float iconsX = right - style.WindowPadding.x - 16 * 2 - style.ItemSpacing.x;
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + (16 - ImGui::GetTextLineHeight()) * 0.5f));
    // A long name is cut short of the icons.
    ImGui::PushClipRect(p, ImVec2(iconsX - style.ItemSpacing.x, p.y + 16), true);
    ImGui::TextUnformatted(group_.getName().c_str());
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(ImVec2(iconsX, p.y));
    if (iconButton("##load", "Load", drawLoadIcon, loadIcon_)) loadFromFile(filename_);
    ImGui::SameLine();
    if (iconButton("##save", "Save", drawSaveIcon, saveIcon_)) saveToFile(filename_);
    ImGui::Spacing();
}

void ofxPanel::drawMembers(const ofParameterGroup& group) {
    int index = 0;
    // A copy of the list: a listener run by a control may add to the group.
    const std::vector<std::shared_ptr<ofAbstractParameter>> members(group.begin(), group.end());
    for (auto& member : members) {
        ImGui::PushID(index++);
        const std::string name = member->getName();
        if (auto* sub = dynamic_cast<ofParameterGroup*>(member.get())) {
            if (ImGui::TreeNodeEx("##group", ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_Framed, "%s",
                                  name.c_str())) {
                controls_.emplace_back(name, lastItem());
                drawMembers(*sub);
                ImGui::TreePop();
            }
        } else if (auto* b = dynamic_cast<ofParameter<bool>*>(member.get())) {
            bool v = b->get();
            if (ImGui::Checkbox((name + "##v").c_str(), &v)) b->set(v);
            controls_.emplace_back(name, lastItem());
        } else if (auto* i = dynamic_cast<ofParameter<int>*>(member.get())) {
            int v = i->get();
            if (intControl(name, v, i->getMin(), i->getMax())) i->set(v);
            controls_.emplace_back(name, lastItem());
        } else if (auto* f = dynamic_cast<ofParameter<float>*>(member.get())) {
            float v = f->get();
            if (floatControl("##v", name, v, f->getMin(), f->getMax())) f->set(v);
            controls_.emplace_back(name, lastItem());
        } else if (auto* vec = dynamic_cast<ofParameter<ofVec3f>*>(member.get())) {
            ofVec3f v = vec->get();
            textLine(name);
            ofRectangle shape = lastItem();
            static const char* ids[3] = {"##x", "##y", "##z"};
            static const char* axes[3] = {"x", "y", "z"};
            bool changed = false;
            for (int c = 0; c < 3; ++c) {
                changed |= floatControl(ids[c], axes[c], v[c], vec->getMin()[c], vec->getMax()[c]);
                controls_.emplace_back(name + "." + axes[c], lastItem());
            }
            if (changed) vec->set(v);
            controls_.emplace_back(name, shape);
        } else if (auto* text = dynamic_cast<ofParameter<std::string>*>(member.get())) {
            textLine(name + ": ", text->get());   // by reference: the value may be long
            controls_.emplace_back(name, lastItem());
        } else {
            // Any other type, as a read-only line too.
            textLine(name + ": ", member->toString());
            controls_.emplace_back(name, lastItem());
        }
        ImGui::PopID();
    }
}
