#include "ofxSettingsXml.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <exception>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <expat.h>

#include <Poco/DOM/CDATASection.h>
#include <Poco/DOM/Comment.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/NodeAppender.h>
#include <Poco/DOM/ProcessingInstruction.h>
#include <Poco/DOM/Text.h>
#include <Poco/TextEncoding.h>
#include <Poco/XML/NamePool.h>

using Poco::AutoPtr;
using Poco::XML::Document;
using Poco::XML::Element;
using Poco::XML::Node;

namespace ofxSettingsXml {
namespace {

// ---- The parsed nodes, held until the document is built --------------------------------
// Poco's name pool cannot grow, so the document is made once the names are counted. The
// nodes live in a deque (appending never moves them) and link to their children.

struct Pending {
    enum Kind : unsigned char { kElement, kText, kCData, kComment, kInstruction };
    Kind kind = kElement;
    bool hasElements = false;   // an element with element children
    // An element's name, in Parser::names; an instruction's target is the first `name`
    // bytes of its value, the data the rest.
    unsigned name = 0;
    std::string value;   // text, CDATA, comment, instruction
    std::vector<std::pair<unsigned, std::string>> attributes;
    Pending* first = nullptr;   // the first child
    Pending* last = nullptr;    // the last child
    Pending* next = nullptr;    // the next sibling
};

bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// The indentation of a pretty-printed file arrives as text between elements; dropped so
// that a rewrite indents afresh. The text of a leaf element, blank or not, is a value.
void dropIndentation(Pending& e) {
    if (!e.hasElements) return;
    Pending** link = &e.first;
    e.last = nullptr;
    while (Pending* c = *link) {
        if (c->kind == Pending::kText && isBlank(c->value)) {
            *link = c->next;
        } else {
            e.last = c;
            link = &c->next;
        }
    }
}

// ---- expat's events --------------------------------------------------------------------

struct Parser {
    XML_Parser expat = nullptr;
    std::deque<Pending> nodes;    // the document first
    std::vector<Pending*> open;   // the document, then every element not yet ended
    std::vector<std::string> names;
    std::unordered_map<std::string, unsigned> nameIds;
    bool inCData = false;
    std::string refusal;          // why the parse was stopped
    std::exception_ptr failure;   // what a handler threw (it may not cross expat's C frames)

    Parser() : nodes(1), open{&nodes.front()} {}
    bool stopped() const { return !refusal.empty() || failure; }
    void stop(std::string why) {
        refusal = std::move(why);
        XML_StopParser(expat, XML_FALSE);
    }
    std::string where() const {
        return " in line " + std::to_string(XML_GetCurrentLineNumber(expat)) + " column " +
               std::to_string(XML_GetCurrentColumnNumber(expat));
    }
    unsigned nameId(const char* name) {
        auto it = nameIds.find(name);
        if (it != nameIds.end()) return it->second;
        names.emplace_back(name);
        return nameIds.emplace(names.back(), unsigned(names.size() - 1)).first->second;
    }
    Pending& append(Pending::Kind kind) {
        Pending& parent = *open.back();
        if (kind == Pending::kElement) parent.hasElements = true;
        // Blank text that ends before a new child of an element with element children is
        // indentation, which dropIndentation would drop: its node becomes the new child.
        Pending* last = parent.last;
        if (parent.hasElements && last && last->kind == Pending::kText && isBlank(last->value)) {
            last->kind = kind;
            last->value.clear();
            return *last;
        }
        Pending& p = nodes.emplace_back();
        p.kind = kind;
        (last ? last->next : parent.first) = &p;
        parent.last = &p;
        return p;
    }
    // Adjacent pieces of text (or of CDATA) make one node, as in Poco's DOM builder.
    void characters(const char* s, int length) {
        Pending::Kind kind = inCData ? Pending::kCData : Pending::kText;
        Pending* last = open.back()->last;
        if (!last || last->kind != kind) last = &append(kind);
        last->value.append(s, size_t(length));
    }
    void startElement(const char* name, const char** attributes) {
        if (int(open.size()) > kMaxDepth)
            return stop("its elements nest deeper than " + std::to_string(kMaxDepth) + " levels");
        size_t count = 0;
        while (attributes[2 * count]) ++count;
        if (count > size_t(kMaxAttributes))
            return stop("an element has more than " + std::to_string(kMaxAttributes) + " attributes" + where());
        Pending& e = append(Pending::kElement);
        e.name = nameId(name);
        e.attributes.reserve(count);
        for (const char** a = attributes; *a; a += 2) e.attributes.emplace_back(nameId(a[0]), a[1]);
        open.push_back(&e);
    }
    void endElement() {
        dropIndentation(*open.back());
        open.pop_back();
    }
    void comment(const char* data) { append(Pending::kComment).value = data; }
    void instruction(const char* target, const char* data) {
        Pending& p = append(Pending::kInstruction);
        p.value = target;
        p.name = unsigned(p.value.size());
        p.value += data;
    }

    // Every handler: nothing after a stop (expat may still deliver an event or two), and
    // nothing thrown through expat.
    template <class F>
    static void guarded(void* self, F f) {
        auto* p = static_cast<Parser*>(self);
        if (p->stopped()) return;
        try {
            f(*p);
        } catch (...) {
            p->failure = std::current_exception();
            XML_StopParser(p->expat, XML_FALSE);
        }
    }
    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
        guarded(self, [&](Parser& p) { p.startElement(name, attributes); });
    }
    static void XMLCALL onEnd(void* self, const XML_Char*) {
        guarded(self, [](Parser& p) { p.endElement(); });
    }
    static void XMLCALL onCharacters(void* self, const XML_Char* s, int length) {
        guarded(self, [&](Parser& p) { p.characters(s, length); });
    }
    static void XMLCALL onComment(void* self, const XML_Char* data) {
        guarded(self, [&](Parser& p) { p.comment(data); });
    }
    static void XMLCALL onInstruction(void* self, const XML_Char* target, const XML_Char* data) {
        guarded(self, [&](Parser& p) { p.instruction(target, data); });
    }
    static void XMLCALL onCDataStart(void* self) {
        guarded(self, [](Parser& p) { p.inCData = true; });
    }
    static void XMLCALL onCDataEnd(void* self) {
        guarded(self, [](Parser& p) { p.inCData = false; });
    }
    // A settings file has no use for a DTD, and without one there are no entities to
    // expand (an undefined one is an error) and nothing outside the file is read.
    static void XMLCALL onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        guarded(self, [](Parser& p) { p.stop("it has a document type declaration (<!DOCTYPE ...>)"); });
    }
};

// Encodings that expat does not know itself (windows-1252, ISO-8859-2, ...), from Poco's
// list of text encodings, as Poco's parser takes them.
int XMLCALL convertCharacter(void* encoding, const char* s) {
    return static_cast<const Poco::TextEncoding*>(encoding)->convert(reinterpret_cast<const unsigned char*>(s));
}
int XMLCALL onUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    try {
        Poco::TextEncoding::Ptr encoding = Poco::TextEncoding::find(name);
        if (!encoding) return XML_STATUS_ERROR;
        const Poco::TextEncoding::CharacterMap& map = encoding->characterMap();
        for (int i = 0; i < 256; ++i) info->map[i] = map[i];
        info->data = encoding.get();   // Poco's table of encodings keeps it
        info->convert = convertCharacter;
        info->release = nullptr;
        return XML_STATUS_OK;
    } catch (...) {
        return XML_STATUS_ERROR;
    }
}

std::string capitalised(std::string s) {
    if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// ---- Building the document -------------------------------------------------------------
// NodeAppender appends in constant time; Node::appendChild walks the list of children.

AutoPtr<Node> build(Document& doc, const Pending& p, const std::vector<std::string>& names) {
    switch (p.kind) {
        case Pending::kText: return AutoPtr<Node>(doc.createTextNode(p.value));
        case Pending::kCData: return AutoPtr<Node>(doc.createCDATASection(p.value));
        case Pending::kComment: return AutoPtr<Node>(doc.createComment(p.value));
        case Pending::kInstruction:
            return AutoPtr<Node>(doc.createProcessingInstruction(p.value.substr(0, p.name), p.value.substr(p.name)));
        case Pending::kElement: break;
    }
    AutoPtr<Element> e = doc.createElement(names[p.name]);
    for (const auto& a : p.attributes) e->setAttribute(names[a.first], a.second);
    Poco::XML::NodeAppender append(e);
    for (const Pending* child = p.first; child; child = child->next) append.appendChild(build(doc, *child, names));
    return AutoPtr<Node>(e.duplicate());
}

AutoPtr<Node> copy(Document& doc, const Node& n) {
    switch (n.nodeType()) {
        case Node::TEXT_NODE: return AutoPtr<Node>(doc.createTextNode(n.nodeValue()));
        case Node::CDATA_SECTION_NODE: return AutoPtr<Node>(doc.createCDATASection(n.nodeValue()));
        case Node::COMMENT_NODE: return AutoPtr<Node>(doc.createComment(n.nodeValue()));
        case Node::PROCESSING_INSTRUCTION_NODE:
            return AutoPtr<Node>(doc.createProcessingInstruction(n.nodeName(), n.nodeValue()));
        case Node::ELEMENT_NODE: break;
        default: return nullptr;   // a settings document holds no other kind
    }
    AutoPtr<Element> e = doc.createElement(n.nodeName());
    AutoPtr<Poco::XML::NamedNodeMap> attributes = n.attributes();
    for (unsigned long i = 0, count = attributes->length(); i < count; ++i) {
        Node* a = attributes->item(i);
        e->setAttribute(a->nodeName(), a->nodeValue());
    }
    Poco::XML::NodeAppender append(e);
    for (Node* child = n.firstChild(); child; child = child->nextSibling())
        if (AutoPtr<Node> made = copy(doc, *child)) append.appendChild(made);
    return AutoPtr<Node>(e.duplicate());
}

// The document's own children (the root and the comments and instructions around it),
// inserted from the last to the first: inserting before the first child takes constant
// time where appending walks the list.
void setDocumentChildren(Document& doc, std::vector<AutoPtr<Node>>& children) {
    for (auto it = children.rbegin(); it != children.rend(); ++it) doc.insertBefore(*it, doc.firstChild());
}

bool isPrime(unsigned long n) {
    if (n < 2) return false;
    for (unsigned long d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

}  // namespace

unsigned long poolSizeFor(size_t names) {
    unsigned long n = std::max<unsigned long>(POCO_XML_NAMEPOOL_DEFAULT_SIZE, names + names / 2 + 1);
    while (!isPrime(n)) ++n;
    return n;
}

AutoPtr<Document> newDocument(unsigned long poolSize) {
    AutoPtr<Poco::XML::NamePool> pool = new Poco::XML::NamePool(poolSize);
    AutoPtr<Document> doc = new Document(pool);   // shares the pool, which counts its owners
    return doc;
}

Parsed parse(const char* text, size_t size) {
    Parsed result;
    if (size > size_t(std::numeric_limits<int>::max())) {
        result.error = "the text is too large";
        return result;
    }
    Parser p;
    // One call over the whole text: expat then scans each token once. Fed in pieces, it
    // scans a token that spans pieces again from its start with every piece.
    p.expat = XML_ParserCreate(nullptr);
    if (!p.expat) throw std::bad_alloc();
    struct Free {
        XML_Parser e;
        ~Free() { XML_ParserFree(e); }
    } freeParser{p.expat};
    XML_SetUserData(p.expat, &p);
    XML_SetElementHandler(p.expat, Parser::onStart, Parser::onEnd);
    XML_SetCharacterDataHandler(p.expat, Parser::onCharacters);
    XML_SetCommentHandler(p.expat, Parser::onComment);
    XML_SetProcessingInstructionHandler(p.expat, Parser::onInstruction);
    XML_SetCdataSectionHandler(p.expat, Parser::onCDataStart, Parser::onCDataEnd);
    XML_SetStartDoctypeDeclHandler(p.expat, Parser::onDoctype);
    XML_SetUnknownEncodingHandler(p.expat, onUnknownEncoding, nullptr);
    XML_SetParamEntityParsing(p.expat, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_Status status = XML_Parse(p.expat, text, int(size), XML_TRUE);
    if (p.failure) std::rethrow_exception(p.failure);
    if (!p.refusal.empty()) {
        result.error = p.refusal;
        return result;
    }
    if (status != XML_STATUS_OK) {
        result.error = capitalised(XML_ErrorString(XML_GetErrorCode(p.expat))) + " in line " +
                       std::to_string(XML_GetErrorLineNumber(p.expat)) + " column " +
                       std::to_string(XML_GetErrorColumnNumber(p.expat));
        return result;
    }

    result.names = p.names.size();
    result.poolSize = poolSizeFor(p.names.size() + kWriteRoom);
    AutoPtr<Document> doc = newDocument(result.poolSize);
    {
        EventsSuspended quiet(*doc);
        std::vector<AutoPtr<Node>> top;
        for (const Pending* child = p.nodes.front().first; child; child = child->next)
            top.push_back(build(*doc, *child, p.names));
        setDocumentChildren(*doc, top);
    }
    result.doc = doc;
    return result;
}

AutoPtr<Document> copyWithPool(const Document& doc, unsigned long poolSize) {
    AutoPtr<Document> made = newDocument(poolSize);
    EventsSuspended quiet(*made);
    std::vector<AutoPtr<Node>> top;
    for (Node* child = doc.firstChild(); child; child = child->nextSibling())
        if (AutoPtr<Node> n = copy(*made, *child)) top.push_back(n);
    setDocumentChildren(*made, top);
    return made;
}

}  // namespace ofxSettingsXml
