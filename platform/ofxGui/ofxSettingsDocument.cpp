#include "ofxSettingsDocument.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/Text.h>
#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/XML/XMLWriter.h>

#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofUtils.h"

using Poco::AutoPtr;
using Poco::XML::Document;
using Poco::XML::Element;
using Poco::XML::Node;

namespace {

const char* kModule = "ofxGui";

// Far deeper than any panel's groups nest, and shallow enough for every walk over a
// document: Poco's writer and the release of its nodes recurse once per level, as do the
// walks here, and a few tens of thousands of levels overflow the stack.
constexpr int kMaxDepth = 256;

// How deep the elements of the text nest, or -1 when it does not parse (the DOM parser
// then says why). The SAX parser keeps its open elements off the stack, so any depth is
// safe here. Namespaces and external entities off: at least as lenient as the DOM
// parser, and nothing outside the file is read.
int nestingDepth(const char* text, size_t size) {
    using Poco::XML::XMLString;
    struct Counter : Poco::XML::DefaultHandler {
        int depth = 0, deepest = 0;
        void startElement(const XMLString&, const XMLString&, const XMLString&,
                          const Poco::XML::Attributes&) override {
            deepest = std::max(deepest, ++depth);
        }
        void endElement(const XMLString&, const XMLString&, const XMLString&) override { --depth; }
    } counter;
    try {
        Poco::XML::SAXParser parser;
        parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
        parser.setContentHandler(&counter);
        parser.parseMemoryNP(text, size);
    } catch (const std::exception&) {
        return -1;
    }
    return counter.deepest;
}

Element* childElement(Element* parent, const std::string& name) {
    for (Node* n = parent->firstChild(); n; n = n->nextSibling())
        if (n->nodeType() == Node::ELEMENT_NODE && n->nodeName() == name) return static_cast<Element*>(n);
    return nullptr;
}

bool isText(const Node* n) { return n->nodeType() == Node::TEXT_NODE || n->nodeType() == Node::CDATA_SECTION_NODE; }

bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// The indentation of a pretty-printed file arrives as text between elements; dropped so
// that a rewrite indents afresh. The text of a leaf element, blank or not, is a value.
void dropIndentation(Node* node) {
    bool hasElements = false;
    for (Node* n = node->firstChild(); n; n = n->nextSibling())
        if (n->nodeType() == Node::ELEMENT_NODE) hasElements = true;
    std::vector<Node*> blanks;
    for (Node* n = node->firstChild(); n; n = n->nextSibling()) {
        if (hasElements && isText(n) && n->nodeType() == Node::TEXT_NODE && isBlank(n->nodeValue())) blanks.push_back(n);
        else if (n->nodeType() == Node::ELEMENT_NODE) dropIndentation(n);
    }
    for (Node* n : blanks) node->removeChild(n);   // the document still owns it
}

// The element's own text (its direct text children).
std::string textOf(Element* e) {
    std::string text;
    for (Node* n = e->firstChild(); n; n = n->nextSibling())
        if (isText(n)) text += n->nodeValue();
    return text;
}

// Replaces the element's own text, in the place of its first text child.
void setText(Document* doc, Element* e, const std::string& text) {
    Node* first = nullptr;
    std::vector<Node*> old;
    for (Node* n = e->firstChild(); n; n = n->nextSibling())
        if (isText(n)) {
            if (!first) first = n;
            old.push_back(n);
        }
    if (!text.empty()) {
        AutoPtr<Poco::XML::Text> t = doc->createTextNode(text);
        if (first) e->insertBefore(t, first);
        else e->insertBefore(t, e->firstChild());
    }
    for (Node* n : old) e->removeChild(n);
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

void writeMembers(Document* doc, const ofParameterGroup& group, Element* element) {
    for (auto& member : group) {
        if (!member->isSerializable()) continue;
        std::string name = member->getEscapedName();
        Element* child = childElement(element, name);
        if (!child) {
            AutoPtr<Element> made = doc->createElement(name);
            element->appendChild(made);
            child = made;
        }
        if (auto* sub = dynamic_cast<const ofParameterGroup*>(member.get())) writeMembers(doc, *sub, child);
        else setText(doc, child, member->toString());
    }
}

}  // namespace

ofxSettingsDocument::ofxSettingsDocument() : doc_(new Document) {}

void ofxSettingsDocument::clear() { doc_ = new Document; }

bool ofxSettingsDocument::empty() const { return doc_->documentElement() == nullptr; }

bool ofxSettingsDocument::load(const std::string& filename) {
    std::string path = ofToDataPath(filename, true);
    ofFile file(path);
    if (!file.exists() || !file.isFile()) {
        ofLogError(kModule) << "settings file \"" << filename << "\" not found (" << path << ")";
        return false;
    }
    ofBuffer buffer = file.readToBuffer();
    if (nestingDepth(buffer.getData(), buffer.size()) > kMaxDepth) {
        ofLogError(kModule) << "settings file \"" << filename << "\" could not be parsed: its elements nest deeper than "
                            << kMaxDepth << " levels";
        clear();
        return false;
    }
    try {
        Poco::XML::DOMParser parser;
        AutoPtr<Document> doc = parser.parseMemory(buffer.getData(), buffer.size());
        dropIndentation(doc);
        doc_ = doc;
        return true;
    } catch (const Poco::Exception& e) {
        ofLogError(kModule) << "settings file \"" << filename << "\" could not be parsed: " << e.displayText();
    } catch (const std::exception& e) {
        ofLogError(kModule) << "settings file \"" << filename << "\" could not be parsed: " << e.what();
    }
    clear();
    return false;
}

std::string ofxSettingsDocument::toString() const {
    std::ostringstream out;
    try {
        Poco::XML::DOMWriter writer;
        writer.setOptions(Poco::XML::XMLWriter::PRETTY_PRINT);
        writer.setNewLine("\n");
        writer.setIndent("\t");
        writer.writeNode(out, doc_);
    } catch (const Poco::Exception& e) {
        ofLogError(kModule) << "settings could not be written: " << e.displayText();
        return {};
    }
    return out.str();
}

bool ofxSettingsDocument::save(const std::string& filename) const {
    std::string path = ofToDataPath(filename, true);
    std::string text = toString();
    // The data folder may not exist yet on a first start (it is not kept in git).
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (!ofBufferToFile(path, ofBuffer(text))) {
        ofLogError(kModule) << "settings file \"" << filename << "\" could not be written (" << path << ")";
        return false;
    }
    return true;
}

bool ofxSettingsDocument::read(const ofParameterGroup& group) const {
    Element* root = doc_->documentElement();
    std::string name = group.getEscapedName();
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
}

// An empty document gets a root named after the group. Otherwise, when the root has no
// child of the group's name, an empty one is appended at its end (so a rewrite of a file
// whose root is the group leaves one empty child of the root's own name; reading ignores
// it). The group's element is the root when it carries the name, else that child.
// Members missing under it are appended; existing elements keep their place.
void ofxSettingsDocument::write(const ofParameterGroup& group) {
    std::string name = group.getEscapedName();
    Element* root = doc_->documentElement();
    Element* element = nullptr;
    if (!root) {
        AutoPtr<Element> made = doc_->createElement(name);
        doc_->appendChild(made);
        element = made;
    } else {
        Element* child = childElement(root, name);
        if (!child) {
            AutoPtr<Element> made = doc_->createElement(name);
            root->appendChild(made);
            child = made;
        }
        element = root->nodeName() == name ? root : child;
    }
    writeMembers(doc_, group, element);
}
