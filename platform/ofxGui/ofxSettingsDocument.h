// The XML document behind a panel's settings file (Poco's DOM): read a file into it,
// read a group's values out of it, write a group's values into it, write it back.
// Pretty-printed with tabs, no XML declaration. Elements it does not know, and the
// order of the existing ones, survive a rewrite. Never throws: every failure is logged
// in one line that says why, and reading and writing take time linear in the file's size.
#pragma once

#include <cstddef>
#include <string>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>

#include "ofParameterGroup.h"

class ofxSettingsDocument {
public:
    // Far larger than any settings file; a larger file is refused before it is read.
    static constexpr size_t kMaxFileSize = size_t(1) << 20;

    ofxSettingsDocument() = default;

    // Parses the file (relative paths are taken in the data folder). A file that is
    // missing or cannot be read is logged and leaves the document as it was; a file
    // larger than kMaxFileSize, with a document type declaration, that does not parse,
    // or whose elements nest deeper than 256 levels, is logged and empties the document.
    // *missing (when given) tells whether no file was found.
    bool load(const std::string& filename, bool* missing = nullptr);
    // Writes the whole document: a new file replaces the old one only once it is written
    // whole (see ofxReplaceSettingsFile). False (logged) when it cannot be, or when the
    // text would be larger than kMaxFileSize; then the file is as it was.
    bool save(const std::string& filename) const;

    // Sets the group's members from the document, through the parameters. False (with a
    // warning) when the document is empty or holds no element for the group.
    bool read(const ofParameterGroup& group) const;
    // Puts the group's values into the document (see the rules in the .cpp); false
    // (logged) when that failed part of the way.
    bool write(const ofParameterGroup& group);

    bool empty() const;
    std::string toString() const;   // the text that save writes
    void clear();

private:
    bool serialize(std::string& text, std::string& error) const;

    Poco::AutoPtr<Poco::XML::Document> doc_;   // null while empty
    size_t names_ = 0;                         // at most this many names in its pool
    unsigned long poolSize_ = 0;               // the pool's slots
};
