// The XML side of a settings file: its text parsed into a Poco DOM document in one pass
// of expat over the whole text, in time linear in its size, and a document copied into a
// larger name pool. A file with a document type declaration, elements nested deeper than
// 256 levels or an element with more than 256 attributes is refused, with the reason.
// Poco's DOM and the allocator may throw; the caller contains that.
#pragma once

#include <cstddef>
#include <string>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>

namespace ofxSettingsXml {

// Far deeper than any panel's groups nest, and shallow enough for every walk over a
// document: Poco's writer and the release of its nodes recurse once per level, as do the
// walks over the groups, and a few tens of thousands of levels overflow the stack.
constexpr int kMaxDepth = 256;
// Poco adds and writes an element's attributes in time quadratic in their number; no
// settings file has any, other tools' files a few.
constexpr int kMaxAttributes = 256;
// Free names left in a parsed document's pool for what a write adds to it.
constexpr size_t kWriteRoom = 256;

struct Parsed {
    Poco::AutoPtr<Poco::XML::Document> doc;   // null when the text is refused
    std::string error;                        // then why, e.g. "Mismatched tag in line 3 column 2"
    size_t names = 0;                         // the distinct element and attribute names it holds
    unsigned long poolSize = 0;               // the slots of its name pool
};

// Elements, attributes, text, CDATA sections, comments and processing instructions are
// kept as Poco's DOM parser kept them (namespaces off); the indentation of the text is
// dropped: blank text is removed from every element that has element children, while a
// leaf's text, blank or not, is its value.
Parsed parse(const char* text, size_t size);

// The slots of a name pool for `names` names. Poco's pool is a table of fixed size that
// throws once every slot is taken: a prime number of slots, a third of them free.
unsigned long poolSizeFor(size_t names);

// An empty document whose name pool has `poolSize` slots.
Poco::AutoPtr<Poco::XML::Document> newDocument(unsigned long poolSize);

// Holds the document's events off while it lives: nothing listens to them, and each
// change would cost a walk over the tree to deliver them.
struct EventsSuspended {
    Poco::XML::Document& doc;
    explicit EventsSuspended(Poco::XML::Document& d) : doc(d) { doc.suspendEvents(); }
    ~EventsSuspended() { doc.resumeEvents(); }
    EventsSuspended(const EventsSuspended&) = delete;
    EventsSuspended& operator=(const EventsSuspended&) = delete;
};

// The same nodes in a new document whose name pool has `poolSize` slots.
Poco::AutoPtr<Poco::XML::Document> copyWithPool(const Poco::XML::Document& doc, unsigned long poolSize);

}  // namespace ofxSettingsXml
