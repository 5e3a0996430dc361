// ofParameterGroup: an ordered list of parameters and nested groups under a name.
// Copies share one member list, name and serialisable flag, so a panel set up from a
// group and the group's owner see the same members (a member added through either is
// in both). A group without a name is written as "group" in settings files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ofParameter.h"

class ofParameterGroup : public ofAbstractParameter {
public:
    ofParameterGroup();

    std::string getName() const override;
    void setName(const std::string& name) override;
    std::string getEscapedName() const override;   // "group" for a group without a name

    // Adds a reference to the parameter or group (members stay in insertion order).
    // A group that would end up inside itself is refused with an error.
    void add(ofAbstractParameter& parameter);
    void clear();
    size_t size() const;
    ofAbstractParameter& get(size_t index) const;
    ofAbstractParameter& operator[](size_t index) const { return get(index); }
    // The first member of that name, or null.
    ofAbstractParameter* find(const std::string& name) const;

    std::vector<std::shared_ptr<ofAbstractParameter>>::const_iterator begin() const;
    std::vector<std::shared_ptr<ofAbstractParameter>>::const_iterator end() const;

    // Groups have no text form of their own; their members are written one by one.
    std::string toString() const override { return {}; }
    void fromString(const std::string&) override {}

    bool isSerializable() const override;
    void setSerializable(bool serializable) override;

    std::shared_ptr<ofAbstractParameter> newReference() const override;
    bool isReferenceTo(const ofParameterGroup& other) const { return obj_ == other.obj_; }

private:
    struct Data {
        std::string name;
        std::vector<std::shared_ptr<ofAbstractParameter>> members;
        bool serializable = true;
    };
    bool contains(const Data* data) const;
    std::shared_ptr<Data> obj_;
};
