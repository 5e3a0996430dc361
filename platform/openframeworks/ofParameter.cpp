/*
 * Implements name escaping and ofParameterGroup, whose copies share one Data object (name,
 * members, serializable flag) through obj_. add stores a newReference of the parameter, so the
 * member and the caller's parameter share one value. Before adding a group, add walks nested
 * groups with contains to refuse cycles.
 */
#include "ofParameter.h"

#include "ofLog.h"
#include "ofParameterGroup.h"

// For example, "Light pos.x" becomes "Light_pos_x".
std::string ofAbstractParameter::escape(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        switch (c) {
            case ' ': case '<': case '>': case '{': case '}': case '[': case ']':
            case ',': case '(': case ')': case '/': case '\\': case '.':
                c = '_';
                break;
            default:
                break;
        }
    }
    return out;
}

ofParameterGroup::ofParameterGroup() : obj_(std::make_shared<Data>()) {}

std::string ofParameterGroup::getName() const { return obj_->name; }
void ofParameterGroup::setName(const std::string& name) { obj_->name = name; }
std::string ofParameterGroup::getEscapedName() const {
    // An empty name becomes "group", so the element name is never empty.
    return obj_->name.empty() ? std::string("group") : escape(obj_->name);
}

// Matches on identity of the shared Data and searches member groups depth-first, so any copy of a
// group counts as that group.
bool ofParameterGroup::contains(const Data* data) const {
    if (obj_.get() == data) return true;
    for (auto& m : obj_->members)
        if (auto* g = dynamic_cast<const ofParameterGroup*>(m.get()))
            if (g->contains(data)) return true;
    return false;
}

void ofParameterGroup::add(ofAbstractParameter& parameter) {
    if (auto* g = dynamic_cast<ofParameterGroup*>(&parameter)) {
        // A cycle would make every walk over the group (drawing, settings) endless.
        if (g->contains(obj_.get())) {
            ofLogError("ofParameterGroup") << "cannot add group \"" << g->getName() << "\" to \"" << obj_->name
                                           << "\": it would contain itself";
            return;
        }
    }
    // There is no duplicate check: adding one parameter twice stores two references.
    obj_->members.push_back(parameter.newReference());
}

void ofParameterGroup::clear() { obj_->members.clear(); }
size_t ofParameterGroup::size() const { return obj_->members.size(); }
// at() throws std::out_of_range for an index past the end.
ofAbstractParameter& ofParameterGroup::get(size_t index) const { return *obj_->members.at(index); }

// Looks only at direct members and returns the first whose name matches.
ofAbstractParameter* ofParameterGroup::find(const std::string& name) const {
    for (auto& m : obj_->members)
        if (m->getName() == name) return m.get();
    return nullptr;
}

std::vector<std::shared_ptr<ofAbstractParameter>>::const_iterator ofParameterGroup::begin() const {
    return obj_->members.begin();
}
std::vector<std::shared_ptr<ofAbstractParameter>>::const_iterator ofParameterGroup::end() const {
    return obj_->members.end();
}

bool ofParameterGroup::isSerializable() const { return obj_->serializable; }
void ofParameterGroup::setSerializable(bool serializable) { obj_->serializable = serializable; }

std::shared_ptr<ofAbstractParameter> ofParameterGroup::newReference() const {
    // The copy shares obj_, so a group stored as a member sees later changes to this one.
    return std::make_shared<ofParameterGroup>(*this);
}
