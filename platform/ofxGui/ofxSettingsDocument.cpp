#include "ofxSettingsDocument.h"

#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/NodeAppender.h>
#include <Poco/DOM/Text.h>
#include <Poco/Exception.h>
#include <Poco/XML/XMLWriter.h>

#include "ofLog.h"
#include "ofUtils.h"
#include "ofxSettingsFile.h"
#include "ofxSettingsXml.h"

using Poco::AutoPtr;
using Poco::XML::Document;
using Poco::XML::Element;
using Poco::XML::Node;

namespace {

const char* kModule = "ofxGui";

// The words of whatever a call into Poco or the allocator threw.
std::string reasonOf(const std::exception& e) {
    if (auto* poco = dynamic_cast<const Poco::Exception*>(&e)) return poco->displayText();
    return e.what();
}

Element* childElement(Element* parent, const std::string& name) {
    for (Node* n = parent->firstChild(); n; n = n->nextSibling())
        if (n->nodeType() == Node::ELEMENT_NODE && n->nodeName() == name) return static_cast<Element*>(n);
    return nullptr;
}

bool isText(const Node* n) { return n->nodeType() == Node::TEXT_NODE || n->nodeType() == Node::CDATA_SECTION_NODE; }

// The element's own text (its direct text children).
std::string textOf(Element* e) {
    std::string text;
    for (Node* n = e->firstChild(); n; n = n->nextSibling())
        if (isText(n)) text += n->nodeValue();
    return text;
}

// Replaces the element's own text, in the place of its first text child. The children are
// taken off from the front and put back in one pass: removing any child but the first
// walks the list, so text among many other children would cost time quadratic in them.
void setText(Document* doc, Element* e, const std::string& text) {
    std::vector<Node*> children;
    bool hasText = false;
    for (Node* n = e->firstChild(); n; n = n->nextSibling()) {
        children.push_back(n);
        hasText = hasText || isText(n);
    }
    AutoPtr<Poco::XML::Text> made;
    if (!text.empty()) made = doc->createTextNode(text);
    while (Node* first = e->firstChild()) e->removeChild(first);   // the document still owns them
    Poco::XML::NodeAppender append(e);
    if (made && !hasText) append.appendChild(made);
    bool placed = false;
    for (Node* n : children) {
        if (!isText(n)) {
            append.appendChild(n);
        } else if (!placed) {
            if (made) append.appendChild(made);
            placed = true;
        }
    }
}

void readMembers(const ofParameterGroup& group, Element* element) {
    // A copy of the list: the listeners that setting a value runs may add to the group.
    const std::vector<std::shared_ptr<ofAbstractParameter>> members(group.begin(), group.end());
    for (auto& member : members) {
        if (!member->isSerializable()) continue;
        Element* child = childElement(element, member->getEscapedName());
        if (!child) continue;   // a missing element leaves the value
        if (auto* sub = dynamic_cast<const ofParameterGroup*>(member.get())) readMembers(*sub, child);
        else member->fromString(textOf(child));
    }
}

// `names` counts the elements created, each of which may put a new name into the pool
// (counted before, so that a failure part of the way leaves the count an upper bound).
void writeMembers(Document* doc, const ofParameterGroup& group, Element* element, size_t& names) {
    for (auto& member : group) {
        if (!member->isSerializable()) continue;
        std::string name = member->getEscapedName();
        Element* child = childElement(element, name);
        if (!child) {
            ++names;
            AutoPtr<Element> created = doc->createElement(name);
            element->appendChild(created);
            child = created;
        }
        if (auto* sub = dynamic_cast<const ofParameterGroup*>(member.get())) writeMembers(doc, *sub, child, names);
        else setText(doc, child, member->toString());
    }
}

// The most elements a write of the group creates: one per member written, and the
// group's own.
size_t elementsWritten(const ofParameterGroup& group) {
    size_t n = 1;
    for (auto& member : group) {
        if (!member->isSerializable()) continue;
        if (auto* sub = dynamic_cast<const ofParameterGroup*>(member.get())) n += elementsWritten(*sub);
        else ++n;
    }
    return n;
}

// The file a path names, as ofFile opens it: a backslash separates folders too.
std::string filePath(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Writes the text as the file at the path: empty on success, else why not.
std::string replaceFile(const std::string& path, const std::string& text) {
    // Larger, it could not be read back.
    if (text.size() > ofxSettingsDocument::kMaxFileSize)
        return "the settings would be " + std::to_string(text.size()) + " bytes, more than " +
               std::to_string(ofxSettingsDocument::kMaxFileSize) + " (1 MiB)";
    // The data folder may not exist yet on a first start (it is not kept in git).
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    return ofxReplaceSettingsFile(path, text);
}

}  // namespace

void ofxSettingsDocument::clear() {
    doc_ = nullptr;
    names_ = 0;
    poolSize_ = 0;
}

bool ofxSettingsDocument::empty() const { return !doc_ || doc_->documentElement() == nullptr; }

bool ofxSettingsDocument::load(const std::string& filename, bool* missing) {
    std::string path = ofToDataPath(filename, true);
    const std::string file = "settings file \"" + filename + "\"";
    if (missing) *missing = false;
    try {
        ofxSettingsFileText read = ofxReadSettingsFile(filePath(path), kMaxFileSize);
        switch (read.status) {
            case ofxSettingsFileText::Missing:
                ofLogError(kModule) << file << " not found (" << path << ")";
                if (missing) *missing = true;
                return false;
            case ofxSettingsFileText::Unreadable:
                ofLogError(kModule) << file << " could not be read (" << path << "): " << read.reason;
                return false;
            case ofxSettingsFileText::TooLarge:
                ofLogError(kModule) << file << " is too large to be read (" << path << "): " << read.size
                                    << " bytes, more than " << kMaxFileSize << " (1 MiB)";
                clear();
                return false;
            case ofxSettingsFileText::Read: break;
        }
        ofxSettingsXml::Parsed parsed = ofxSettingsXml::parse(read.text.data(), read.text.size());
        if (parsed.doc) {
            doc_ = parsed.doc;
            names_ = parsed.names;
            poolSize_ = parsed.poolSize;
            return true;
        }
        ofLogError(kModule) << file << " could not be parsed: " << parsed.error;
    } catch (const std::exception& e) {
        ofLogError(kModule) << file << " could not be parsed: " << reasonOf(e);
    }
    clear();
    return false;
}

bool ofxSettingsDocument::serialize(std::string& text, std::string& error) const {
    if (empty()) {
        error = "the document is empty";
        return false;
    }
    try {
        std::ostringstream out;
        Poco::XML::DOMWriter writer;
        writer.setOptions(Poco::XML::XMLWriter::PRETTY_PRINT);
        writer.setNewLine("\n");
        writer.setIndent("\t");
        writer.writeNode(out, doc_);
        text = out.str();
        return true;
    } catch (const std::exception& e) {
        error = reasonOf(e);
    }
    return false;
}

std::string ofxSettingsDocument::toString() const {
    std::string text, error;
    if (serialize(text, error)) return text;
    ofLogError(kModule) << "settings could not be written: " << error;
    return {};
}

bool ofxSettingsDocument::save(const std::string& filename) const {
    std::string path = ofToDataPath(filename, true);
    std::string reason;
    try {
        std::string text;
        if (serialize(text, reason)) reason = replaceFile(filePath(path), text);
        if (reason.empty()) return true;
    } catch (const std::exception& e) {
        reason = reasonOf(e);
    }
    ofLogError(kModule) << "settings file \"" << filename << "\" could not be written (" << path << "): " << reason;
    return false;
}

bool ofxSettingsDocument::read(const ofParameterGroup& group) const {
    std::string name = group.getEscapedName();
    try {
        Element* root = doc_ ? doc_->documentElement() : nullptr;
        if (!root) {
            ofLogWarning(kModule) << "empty settings document: nothing read for \"" << name << "\"";
            return false;
        }
        Element* element = root->nodeName() == name ? root : childElement(root, name);
        if (!element) {
            ofLogWarning(kModule) << "no element \"" << name << "\" in the settings document: nothing read";
            return false;
        }
        readMembers(group, element);
        return true;
    } catch (const std::exception& e) {
        ofLogError(kModule) << "settings for \"" << name << "\" could not be read: " << reasonOf(e);
    }
    return false;
}

// An empty document gets a root named after the group. Otherwise, when the root has no
// child of the group's name, an empty one is appended at its end (so a rewrite of a file
// whose root is the group leaves one empty child of the root's own name; reading ignores
// it). The group's element is the root when it carries the name, else that child.
// Members missing under it are appended; existing elements keep their place.
bool ofxSettingsDocument::write(const ofParameterGroup& group) {
    std::string name = group.getEscapedName();
    try {
        // Poco's name pool cannot grow and throws when full: a document that might not
        // hold the new names moves to a larger pool first.
        const size_t adds = elementsWritten(group);
        if (!doc_ || ofxSettingsXml::poolSizeFor(names_ + adds) > poolSize_) {
            unsigned long size = ofxSettingsXml::poolSizeFor(names_ + adds + ofxSettingsXml::kWriteRoom);
            doc_ = doc_ ? ofxSettingsXml::copyWithPool(*doc_, size) : ofxSettingsXml::newDocument(size);
            poolSize_ = size;
        }
        ofxSettingsXml::EventsSuspended quiet(*doc_);
        Element* root = doc_->documentElement();
        Element* element = nullptr;
        if (!root) {
            ++names_;
            AutoPtr<Element> created = doc_->createElement(name);
            doc_->appendChild(created);
            element = created;
        } else {
            Element* child = childElement(root, name);
            if (!child) {
                ++names_;
                AutoPtr<Element> created = doc_->createElement(name);
                root->appendChild(created);
                child = created;
            }
            element = root->nodeName() == name ? root : child;
        }
        writeMembers(doc_, group, element, names_);
        return true;
    } catch (const std::exception& e) {
        ofLogError(kModule) << "settings of \"" << name << "\" could not be put into the document: " << reasonOf(e);
    }
    return false;
}
