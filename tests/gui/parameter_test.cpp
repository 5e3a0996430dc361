// Parameters and groups: shared values, change events, text forms and escaped names.
#include <gtest/gtest.h>

#include <climits>
#include <cfloat>
#include <string>
#include <vector>

#include "ofParameter.h"
#include "ofParameterGroup.h"

namespace {

// Records every value a notification passes, in order, so a test can compare the whole history of
// change events with one expected vector.
struct Counter {
    std::vector<int> values;
    void onChange(int& v) { values.push_back(v); }
};

TEST(Parameter, CopiesShareValueNameRangeAndEvent) {
    ofParameter<int> a("Median Size", 3, 1, 9);
    // A copy shares state instead of duplicating it: the copy, and the object later moved from it,
    // both follow changes made through `a`.
    ofParameter<int> copy = a;
    ofParameter<int> moved(std::move(copy));
    Counter c;
    // The listener sits on `moved` but fires for `a = 5`, because all three share one event;
    // setName and setMax send no notification, so only 5 is recorded.
    moved.addListener(&c, &Counter::onChange);
    a = 5;
    a.setName("Renamed");
    a.setMax(11);
    EXPECT_EQ(moved.get(), 5);
    EXPECT_EQ(copy.get(), 5) << "a moved-from parameter still shares the value";
    EXPECT_EQ(moved.getName(), "Renamed");
    EXPECT_EQ(moved.getMax(), 11);
    EXPECT_EQ(c.values, std::vector<int>{5});
    EXPECT_TRUE(moved.isReferenceTo(a));

    // Assigning a parameter takes its value; this one stays what its listeners watch.
    ofParameter<int> other("Other", 8);
    // `a` then reads 8 through the shared state, and the listener records a second entry, while
    // `moved` gains no link to `other`.
    moved = other;
    EXPECT_FALSE(moved.isReferenceTo(other));
    EXPECT_EQ(a.get(), 8);
    EXPECT_EQ(c.values, (std::vector<int>{5, 8}));
}

TEST(Parameter, EverySetNotifiesEvenWithAnEqualValue) {
    ofParameter<int> p("Max Level", 5);
    Counter c;
    // Registered the way a listener that may already be there is: removed first.
    p.removeListener(&c, &Counter::onChange, 200);
    p.addListener(&c, &Counter::onChange, 200);
    // Each of the three ways of setting notifies, even though 5 equals the current value, which
    // gives three entries.
    p = 5;
    p.set(5);
    p.fromString("5");
    EXPECT_EQ(c.values, (std::vector<int>{5, 5, 5}));
    p.removeListener(&c, &Counter::onChange, 200);
    // After removal, the value 6 is set but nothing is recorded, and the listener count drops to
    // zero.
    p = 6;
    EXPECT_EQ(c.values.size(), 3u);
    EXPECT_EQ(p.getNumListeners(), 0u);
}

TEST(Parameter, ListenersMaySetTheParameter) {
    struct Odd {
        ofParameter<int> p{"Median Size", 3};
        void onChange(int& v) {
            // Reentrant set: 4 is even, so the listener sets 5, which notifies again; 5 is odd, so
            // the chain stops and 5 stays.
            if (v % 2 == 0) p = v + 1;
        }
    } odd;
    odd.p.addListener(&odd, &Odd::onChange);
    odd.p = 4;
    EXPECT_EQ(odd.p.get(), 5);
}

TEST(Parameter, EscapedNames) {
    struct Case {
        std::string name, escaped;
    };
    const std::vector<Case> cases = {
        {"Half Fps", "Half_Fps"},
        {"Orth. W", "Orth__W"},
        {"Depth Diff. Th.", "Depth_Diff__Th_"},
        {"Top Point Size", "Top_Point_Size"},
        {"Update on New Frame", "Update_on_New_Frame"},
        {"<>{}[],()/\\.", "____________"},
        {"KKinectV2", "KKinectV2"},
        {"a-b_c:d#e", "a-b_c:d#e"},   // only the listed characters change
        {"", ""},
    };
    for (const auto& c : cases) {
        ofParameter<bool> p(c.name, false);
        EXPECT_EQ(p.getEscapedName(), c.escaped) << c.name;
    }
    ofParameterGroup unnamed, named;
    named.setName("Orth. W");
    // A group with no name escapes to "group".
    EXPECT_EQ(unnamed.getEscapedName(), "group");
    EXPECT_EQ(named.getEscapedName(), "Orth__W");
}

TEST(Parameter, TextForms) {
    EXPECT_EQ(ofParameter<bool>("b", true).toString(), "1");
    EXPECT_EQ(ofParameter<bool>("b", false).toString(), "0");
    EXPECT_EQ(ofParameter<int>("i", -320).toString(), "-320");
    EXPECT_EQ(ofParameter<float>("f", 0.9f).toString(), "0.9");
    EXPECT_EQ(ofParameter<float>("f", 100.0f).toString(), "100");
    // Floats keep six significant digits and drop trailing zeros, so 3.14159265 gives 3.14159 and
    // 1234567 gives 1.23457e+06.
    EXPECT_EQ(ofParameter<float>("f", 3.14159265f).toString(), "3.14159");
    EXPECT_EQ(ofParameter<float>("f", 1234567.0f).toString(), "1.23457e+06");
    EXPECT_EQ(ofParameter<ofVec3f>("v", ofVec3f(8, 5, 8)).toString(), "8, 5, 8");
    EXPECT_EQ(ofParameter<ofVec3f>("v", ofVec3f(-1, 0.5f, 15)).toString(), "-1, 0.5, 15");
    EXPECT_EQ(ofParameter<std::string>("s", " 127.0.0.1 <&> ").toString(), " 127.0.0.1 <&> ");
}

// Reading text as the settings files do: bools as numbers, ints and floats by direct
// conversion (0 when nothing converts, saturated when out of range), vectors keeping
// the components the text lacks.
TEST(Parameter, FromText) {
    struct BoolCase {
        const char* text;
        bool value;
    };
    for (auto c : std::vector<BoolCase>{{"1", true}, {"0", false}, {"true", false}, {"", false}, {"2", true}}) {
        // Each case starts from the opposite value, so a pass shows that fromString wrote the
        // value rather than leaving it.
        ofParameter<bool> p("b", !c.value);
        p.fromString(c.text);
        EXPECT_EQ(p.get(), c.value) << c.text;
    }
    struct IntCase {
        const char* text;
        int value;
    };
    // Reading stops at the first character that does not convert, so "12abc" gives 12 and "3.9"
    // gives 3; out-of-range text saturates to INT_MAX or INT_MIN.
    for (auto c : std::vector<IntCase>{{"320", 320}, {"-7", -7}, {"abc", 0}, {"12abc", 12}, {"3.9", 3},
                                       {"99999999999999", INT_MAX}, {"-99999999999999", INT_MIN}}) {
        ofParameter<int> p("i", 42);
        p.fromString(c.text);
        EXPECT_EQ(p.get(), c.value) << c.text;
    }
    ofParameter<float> f("f", 1);
    f.fromString("0.1");
    EXPECT_FLOAT_EQ(f.get(), 0.1f);
    f.fromString("1e999");
    EXPECT_EQ(f.get(), FLT_MAX);
    f.fromString("x");
    EXPECT_EQ(f.get(), 0.0f);

    ofParameter<ofVec3f> v("v", ofVec3f(8, 5, 8));
    v.fromString("1, 2, 3");
    EXPECT_EQ(v.get(), ofVec3f(1, 2, 3));
    // With only two components in the text, x and y are replaced and z keeps 3 from the previous
    // read.
    v.fromString("-4, 6");
    EXPECT_EQ(v.get(), ofVec3f(-4, 6, 3));
    v.fromString("");
    EXPECT_EQ(v.get(), ofVec3f(-4, 6, 3));

    ofParameter<std::string> s("s", "x");
    s.fromString("  spaced  ");
    EXPECT_EQ(s.get(), "  spaced  ");
}

TEST(ParameterGroup, CopiesShareMembersNameAndFlag) {
    ofParameter<bool> halfFps("Half Fps", false);
    ofParameterGroup params;
    params.add(halfFps);
    // The copy shares the member list and the name, so the add and setName made through `shown`
    // appear in `params`.
    ofParameterGroup shown = params;   // what a panel keeps
    ofParameterGroup devices;
    devices.setName("Devices");
    ofParameter<bool> enabled("KinectV2", true);
    devices.add(enabled);
    devices.setSerializable(false);
    shown.add(devices);
    shown.setName("KKinectV2");

    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params.getName(), "KKinectV2");
    EXPECT_EQ(params.get(0).getName(), "Half Fps");
    EXPECT_FALSE(params.get(1).isSerializable());
    EXPECT_TRUE(params.get(0).isSerializable());
    halfFps = true;
    EXPECT_EQ(params.get(0).toString(), "1");
    // get returns the abstract parameter; the nested group is recovered by dynamic_cast and still
    // refers to `devices`.
    auto* nested = dynamic_cast<ofParameterGroup*>(&params.get(1));
    ASSERT_NE(nested, nullptr);
    EXPECT_TRUE(nested->isReferenceTo(devices));
    EXPECT_EQ(params.find("Devices"), &params.get(1));
    EXPECT_EQ(params.find("nothing"), nullptr);
}

TEST(ParameterGroup, RefusesToContainItself) {
    ofParameterGroup a, b;
    a.setName("a");
    b.setName("b");
    a.add(b);
    // Both adds are refused: `b.add(a)` would close a cycle because `a` already holds `b`, so `a`
    // keeps one member and `b` none.
    b.add(a);   // a cycle through b
    a.add(a);   // directly
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(b.size(), 0u);
}

}  // namespace
