// The XML document behind a panel's settings file (Poco's DOM): read a file into it,
// read a group's values out of it, write a group's values into it, write it back.
// Pretty-printed with tabs, no XML declaration. Elements it does not know, and the
// order of the existing ones, survive a rewrite. Never throws; failures are logged.
#pragma once

#include <string>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>

#include "ofParameterGroup.h"

class ofxSettingsDocument {
public:
    ofxSettingsDocument();

    // Parses the file (relative paths are taken in the data folder). A missing file is
    // logged and leaves the document as it was; a file that does not parse, or whose
    // elements nest deeper than 256 levels, is logged and empties the document.
    bool load(const std::string& filename);
    // Writes the whole document; false (logged) when the file cannot be written.
    bool save(const std::string& filename) const;

    // Sets the group's members from the document, through the parameters. False (with a
    // warning) when the document is empty or holds no element for the group.
    bool read(const ofParameterGroup& group) const;
    // Puts the group's values into the document (see the rules in the .cpp).
    void write(const ofParameterGroup& group);

    bool empty() const;
    std::string toString() const;   // the text that save writes
    void clear();

private:
    Poco::AutoPtr<Poco::XML::Document> doc_;
};
