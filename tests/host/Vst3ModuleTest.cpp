// The VST3 module as a host sees it before any framework hosting code runs: the exported entry points,
// the factory and class information, and the moduleinfo.json that hosts read instead of loading the module.

#include "BundlePath.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <juce_core/juce_core.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace
{
    // Resolved once, during static initialisation, and shared by the fixture and by the tests that
    // look only at files.
    const juce::File bundle = brivoxBundlePath ("BRIVOX_VST3_BUNDLE", BRIVOX_VST3_BUNDLE);

    juce::File moduleBinary()
    {
        return bundle.getChildFile ("Contents/x86_64-linux/Brivox.so");
    }

    /** A four-character code packed big-endian into one word, the way the class IDs carry "Qnlf" and "Brvx". */
    constexpr Steinberg::uint32 fourCharCode (const char (&code)[5])
    {
        // Each character goes through unsigned char first, so that one above 0x7F can't
        // sign-extend into the higher bytes. "Qnlf" gives 0x516E6C66. The reference to an array of
        // 5 admits only four characters and their terminator.
        return ((Steinberg::uint32) (unsigned char) code[0] << 24) | ((Steinberg::uint32) (unsigned char) code[1] << 16)
             | ((Steinberg::uint32) (unsigned char) code[2] << 8) | (Steinberg::uint32) (unsigned char) code[3];
    }

    using ClassId = std::array<Steinberg::uint32, 4>;

    /** The 16 bytes of a class ID, in the order the SDK's INLINE_UID writes its four words on this platform. */
    std::string classIdBytes (const ClassId& words)
    {
        const Steinberg::TUID id = INLINE_UID (words[0], words[1], words[2], words[3]);
        // Built from a pointer range, because an ID may hold zero bytes and a C-string constructor
        // would stop at the first.
        return std::string (id, id + 16);
    }

    // Writes the ID as moduleinfo.json spells it: 32 upper-case digits in word order, with no
    // separators. Padding each word to 8 digits keeps leading zeros, without which later words
    // would shift. The first class below gives ABCDEF019182FAEB516E6C6642727678.
    std::string classIdHex (const ClassId& words)
    {
        juce::String hex;

        for (auto w : words)
            hex << juce::String::toHexString ((juce::int64) w).paddedLeft ('0', 8).toUpperCase();

        return hex.toStdString();
    }

    // What both the factory and moduleinfo.json must say about one class, so that the two are held
    // to the same values.
    struct ExpectedClass
    {
        ClassId id;
        const char* category;
        // Several entries would be separated by "|"; an empty string stands for no subcategories.
        const char* subCategories;
    };

    // The order counts: the tests use the position here as the class index in the factory and in
    // the JSON array. The three IDs differ only in their second word.
    const std::array<ExpectedClass, 3> expectedClasses { {
        { { 0xABCDEF01, 0x9182FAEB, fourCharCode ("Qnlf"), fourCharCode ("Brvx") }, "Audio Module Class", "Fx" },
        { { 0xABCDEF01, 0x1234ABCD, fourCharCode ("Qnlf"), fourCharCode ("Brvx") }, "Component Controller Class", "Fx" },
        { { 0xABCDEF01, 0xC0DEF00D, fourCharCode ("Qnlf"), fourCharCode ("Brvx") }, "Plugin Compatibility Class", "" },
    } };

    /** The module loaded the way a Linux VST3 host loads it: dlopen, ModuleEntry with the handle, ModuleExit before dlclose. */
    class Vst3Module : public ::testing::Test
    {
    protected:
        // A failed ASSERT returns from here at once, and GoogleTest still calls TearDown. The
        // fields therefore record how far loading got, and only the steps that succeeded are
        // undone.
        void SetUp() override
        {
            ASSERT_TRUE (moduleBinary().existsAsFile()) << moduleBinary().getFullPathName();
            // RTLD_NOW makes an unresolved function fail here, with a message from dlerror,
            // instead of at its first call. RTLD_LOCAL keeps the module's symbols from resolving
            // those of libraries loaded later.
            handle = dlopen (moduleBinary().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE (handle, nullptr) << dlerror();

            auto* entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
            ASSERT_NE (entry, nullptr);
            ASSERT_TRUE (entry (handle));
            // Set only after ModuleEntry has returned true, so that ModuleExit is called only to
            // match a successful entry.
            entered = true;

            auto* getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
            ASSERT_NE (getFactory, nullptr);
            factory = getFactory();
            ASSERT_NE (factory, nullptr);
        }

        // Undoes SetUp in reverse. The factory's code lives in the module, so it must be released
        // before ModuleExit and dlclose; after dlclose even the call to release would jump into
        // unmapped memory.
        void TearDown() override
        {
            if (factory != nullptr)
                factory->release();

            if (entered)
                if (auto* exitModule = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                    EXPECT_TRUE (exitModule());

            if (handle != nullptr)
                dlclose (handle);
        }

        void* handle = nullptr;
        bool entered = false;
        // Holds the reference that GetPluginFactory handed out, given back in TearDown.
        Steinberg::IPluginFactory* factory = nullptr;
    };

    // Reads up to the terminating zero, so the text must have one. Each 16-bit unit becomes one
    // character, which is enough for the ASCII names and versions compared here.
    std::string fromString16 (const Steinberg::char16* text)
    {
        juce::String result;

        for (; *text != 0; ++text)
            result += (juce::juce_wchar) *text;

        return result.toStdString();
    }
}

TEST (Vst3Bundle, HasTheLinuxLayoutAndExportsExactlyTheEntryPoints)
{
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    ASSERT_TRUE (moduleBinary().existsAsFile());

    // Function symbols the module defines for the dynamic linker; the rest of the framework stays hidden.
    const auto command = "nm -D --defined-only --format=posix '" + moduleBinary().getFullPathName().toStdString() + "'";
    std::FILE* pipe = popen (command.c_str(), "r");
    ASSERT_NE (pipe, nullptr);

    std::set<std::string> functions;
    int symbols = 0;
    std::array<char, 1024> line {};

    while (std::fgets (line.data(), (int) line.size(), pipe) != nullptr)
    {
        // The posix format puts the name first and the type letter second, as in "ModuleEntry T
        // 1a2b0 4f". fgets keeps the line's newline, so it counts as a separator too.
        const auto fields = juce::StringArray::fromTokens (juce::String (line.data()), " \n", "");
        ++symbols;

        // T and t are code, W and w weak symbols, i an indirect function. Data symbols count
        // towards the total above but aren't held against the list of entry points.
        if (fields.size() >= 2 && juce::String ("TtWwi").containsChar (fields[1][0]))
            functions.insert (fields[0].toStdString());
    }

    // pclose waits for the command and returns its exit status, so a missing or failing nm is
    // reported as such and not as missing exports.
    ASSERT_EQ (pclose (pipe), 0) << "nm failed";
    EXPECT_GT (symbols, 0);
    // Comparing whole sets fails for an extra export as well as for a missing one, and doesn't
    // depend on the order nm prints.
    EXPECT_EQ (functions, (std::set<std::string> { "GetPluginFactory", "ModuleEntry", "ModuleExit" }));
}

TEST_F (Vst3Module, FactoryNamesTheMakerWithUnicodeClassInfo)
{
    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);

    EXPECT_STREQ (info.vendor, "Quenloft");
    EXPECT_STREQ (info.url, BRIVOX_COMPANY_WEBSITE);
    EXPECT_STREQ (info.email, BRIVOX_COMPANY_EMAIL);
    EXPECT_EQ (info.flags, 16);   // PFactoryInfo::kUnicode alone
}

TEST_F (Vst3Module, ListsTheThreeClassesInFactoryOrder)
{
    ASSERT_EQ (factory->countClasses(), 3);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // Each successful query adds a reference to the factory, which the test gives back at its end.
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);
    Steinberg::IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory3_iid, reinterpret_cast<void**> (&factory3)), Steinberg::kResultOk);

    for (int index = 0; index < 3; ++index)
    {
        SCOPED_TRACE ("class " + std::to_string (index));
        const auto& expected = expectedClasses[(size_t) index];

        Steinberg::PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info), Steinberg::kResultOk);

        // Compared as 16 raw bytes, since the ID isn't text and needn't end in zero.
        EXPECT_EQ (std::string (info.cid, info.cid + 16), classIdBytes (expected.id));
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "Brivox");
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_STREQ (info.subCategories, expected.subCategories);
        EXPECT_STREQ (info.vendor, "Quenloft");
        EXPECT_STREQ (info.version, "2.0.1");
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.12");

        // The same class again through the UTF-16 interface, whose strings are filled separately
        // and could disagree with the narrow ones.
        Steinberg::PClassInfoW wide {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &wide), Steinberg::kResultOk);
        EXPECT_EQ (std::string (wide.cid, wide.cid + 16), classIdBytes (expected.id));
        EXPECT_EQ (fromString16 (wide.name), "Brivox");
        EXPECT_EQ (fromString16 (wide.vendor), "Quenloft");
        EXPECT_EQ (fromString16 (wide.version), "2.0.1");
        EXPECT_EQ (fromString16 (wide.sdkVersion), "VST 3.7.12");
    }

    // These must go before TearDown, which drops the fixture's own reference and unloads the
    // module.
    factory3->release();
    factory2->release();
}

TEST (Vst3Bundle, ModuleInfoMatchesTheFactory)
{
    const auto file = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
    ASSERT_TRUE (file.existsAsFile()) << "the build writes moduleinfo.json with the framework's helper";

    // The file is in the SDK's relaxed JSON, which allows a comma before a closing bracket.
    const auto text = file.loadFileAsString();
    juce::String strict;

    // Copies the text but drops each comma whose next non-blank character closes an object or
    // array, since a strict parser would refuse it. In "[ 1, 2, ]" the first comma stays and the
    // second goes; the white space is kept.
    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] == ',')
        {
            int next = i + 1;

            while (next < text.length() && juce::CharacterFunctions::isWhitespace (text[next]))
                ++next;

            if (next < text.length() && (text[next] == '}' || text[next] == ']'))
                continue;
        }

        strict += text[i];
    }

    juce::var info;
    ASSERT_TRUE (juce::JSON::parse (strict, info).wasOk());

    // Looking up a property that isn't there yields an empty var, so a missing key shows up as a
    // failed comparison and not as a crash.
    EXPECT_EQ (info["Name"].toString(), "Brivox");
    EXPECT_EQ (info["Version"].toString(), "2.0.1");
    EXPECT_EQ (info["Factory Info"]["Vendor"].toString(), "Quenloft");
    EXPECT_EQ (info["Factory Info"]["URL"].toString(), BRIVOX_COMPANY_WEBSITE);
    EXPECT_EQ (info["Factory Info"]["E-Mail"].toString(), BRIVOX_COMPANY_EMAIL);
    EXPECT_TRUE ((bool) info["Factory Info"]["Flags"]["Unicode"]);

    // Null unless "Classes" is an array, hence the check before its size is read.
    const auto* classes = info["Classes"].getArray();
    ASSERT_NE (classes, nullptr);
    ASSERT_EQ (classes->size(), 3);

    for (int index = 0; index < 3; ++index)
    {
        SCOPED_TRACE ("class " + std::to_string (index));
        const auto& entry = classes->getReference (index);
        const auto& expected = expectedClasses[(size_t) index];

        EXPECT_EQ (entry["CID"].toString().toStdString(), classIdHex (expected.id));
        EXPECT_EQ (entry["Category"].toString(), juce::String (expected.category));
        EXPECT_EQ (entry["Name"].toString(), "Brivox");
        EXPECT_EQ (entry["Vendor"].toString(), "Quenloft");
        EXPECT_EQ (entry["Version"].toString(), "2.0.1");
        EXPECT_EQ (entry["SDKVersion"].toString(), "VST 3.7.12");
        EXPECT_EQ ((int) entry["Class Flags"], 0);
        EXPECT_EQ ((juce::int64) entry["Cardinality"], 0x7FFFFFFF);

        juce::StringArray subCategories;

        // A class without this list leaves subCategories empty, which joins to "" and matches the
        // third expected class.
        if (const auto* list = entry["Sub Categories"].getArray())
            for (const auto& s : *list)
                subCategories.add (s.toString());

        // Joining with "|" turns the JSON list into the single string form that the factory
        // reports.
        EXPECT_EQ (subCategories.joinIntoString ("|"), juce::String (expected.subCategories));
    }
}
