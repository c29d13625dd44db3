// The event codes and the key names of event scripts: one list, read both ways.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/keycodes.h"
#include "platform/script.h"

namespace {

TEST(KeyNames, EveryNameGivesItsCodeAndBack) {
    for (const keyname& k : key_names) {
        SCOPED_TRACE(std::string(k.name));
        EXPECT_FALSE(k.name.empty());
        EXPECT_GT(k.code, K_NONE);
        EXPECT_LT(k.code, K_EVENT_LIMIT);
        EXPECT_EQ(key_by_name(k.name), k.code);
        EXPECT_EQ(name_of_key(k.code), k.name);
    }
    EXPECT_EQ(key_by_name("NoSuchKey"), 0);
    EXPECT_EQ(key_by_name(""), 0);
    EXPECT_TRUE(name_of_key('q').empty());  // a character needs no name
}

TEST(KeyNames, NamesAndCodesAreUnique) {
    std::set<std::string_view> names;
    std::set<int> codes;
    for (const keyname& k : key_names) {
        EXPECT_TRUE(names.insert(k.name).second) << "name twice: " << k.name;
        EXPECT_TRUE(codes.insert(k.code).second) << "code twice: " << k.code << " (" << k.name << ")";
    }
}

// An event script reads every name of the list as that one key, and C-x as
// Ctrl with the letter.
TEST(KeyNames, ScriptsReadEveryName) {
    for (const keyname& k : key_names) {
        std::vector<scriptitem> items;
        std::string err;
        ASSERT_EQ(script_parse(std::string(k.name) + "\n", items, err), 0) << k.name << ": " << err;
        ASSERT_EQ(items.size(), 1u) << k.name;
        EXPECT_EQ(items[0].kind, scriptitem::KEY) << k.name;
        EXPECT_EQ(items[0].a, k.code) << k.name;
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        for (char letter : {c, char(c - 'a' + 'A')}) {
            std::vector<scriptitem> items;
            std::string err;
            ASSERT_EQ(script_parse(std::string("C-") + letter + "\n", items, err), 0) << letter;
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].a, c - 'a' + 1) << letter;
            EXPECT_EQ(items[0].a, k_ctrl(letter)) << letter;
        }
    }
    EXPECT_EQ(k_ctrl('1'), 0);
}

// The numbers behind the names are those of the PC keyboard: a character is
// its own code and a key without one is 256 + its scan code, so scripts that
// give raw codes (`key 315`) mean the same key as the name.
TEST(KeyNames, CodesAreThoseOfThePcKeyboard) {
    EXPECT_EQ(K_SCAN, 256);
    struct pc {
        int code, number;
    };
    const pc chars[] = {{K_CTRL_A, 1},  {K_CTRL_C, 3},      {K_BACKSPACE, 8}, {K_TAB, 9},
                        {K_CTRL_ENTER, 10}, {K_ENTER, 13}, {K_CTRL_Z, 26},    {K_ESC, 27},
                        {K_SPACE, ' '}, {K_CTRL_BACKSPACE, 127}};
    for (const pc& c : chars) EXPECT_EQ(c.code, c.number) << name_of_key(c.code);
    const pc scans[] = {{K_SHIFT_TAB, 15}, {K_F1, 59},       {K_F10, 68},       {K_HOME, 71},
                        {K_UP, 72},        {K_PGUP, 73},     {K_LEFT, 75},      {K_RIGHT, 77},
                        {K_END, 79},       {K_DOWN, 80},     {K_PGDN, 81},      {K_INS, 82},
                        {K_DEL, 83},       {K_CTRL_LEFT, 115}, {K_CTRL_RIGHT, 116},
                        {K_CTRL_END, 117}, {K_CTRL_PGDN, 118}, {K_CTRL_HOME, 119},
                        {K_CTRL_PGUP, 132}, {K_F11, 133},    {K_F12, 134},      {K_CTRL_UP, 141},
                        {K_CTRL_DOWN, 145}};
    for (const pc& s : scans) EXPECT_EQ(s.code - K_SCAN, s.number) << name_of_key(s.code);
    for (int f = 0; f < 10; ++f) EXPECT_EQ(key_by_name(std::string("F").append(std::to_string(f + 1))), K_F1 + f);
    // The mouse: moved, left and right button released.
    EXPECT_EQ(K_MOUSE_MOVE, 512);
    EXPECT_EQ(K_LCLICK, 513);
    EXPECT_EQ(K_RCLICK, 514);
}

}  // namespace
