/*
 * Checks the path handling behind the log-on start's Run value. Tables of spellings fix the normal
 * form of a path, then the quoted value written from it, then which values found in the registry
 * count as naming the monitor. The comparison must forgive differences of separators, case and
 * quotes, but not a different file or added arguments.
 */
#include "autostart.h"

#include <gtest/gtest.h>

namespace kairon {
namespace {

TEST(WindowsPathNormalisation, LexicalFormsOfOnePathBecomeOne) {
    // The work is on the text alone. At a root ".." has nothing to remove and disappears, while a
    // relative path keeps its leading "..". In the double-backslash form the share name is removed
    // like an ordinary component.
    const std::pair<const char*, const char*> cases[] = {
        {"C:/Program Files/Kairon/Ovix.exe", "C:\\Program Files\\Kairon\\Ovix.exe"},
        {"C:\\\\Kairon\\\\\\Ovix.exe", "C:\\Kairon\\Ovix.exe"},
        {"C:\\Kairon\\.\\Ovix.exe", "C:\\Kairon\\Ovix.exe"},
        {"C:\\Kairon\\bin\\..\\Ovix.exe", "C:\\Kairon\\Ovix.exe"},
        {"C:\\..\\Kairon\\Ovix.exe", "C:\\Kairon\\Ovix.exe"},
        {"\\\\server\\share\\..\\Ovix.exe", "\\\\server\\Ovix.exe"},
        {"..\\Ovix.exe", "..\\Ovix.exe"},
        {"Kairon\\..", "."},
        {"C:\\Kairon\\", "C:\\Kairon"},
        // A relative path never turns into one on a drive, nor changes when normalised again.
        {"x\\..\\C:\\Kairon\\Ovix.exe", ".\\C:\\Kairon\\Ovix.exe"},
        {".\\C:\\Kairon\\Ovix.exe", ".\\C:\\Kairon\\Ovix.exe"},
        {"x\\..\\C:.\\Ovix.exe", ".\\C:.\\Ovix.exe"},
        {"..\\C:\\Ovix.exe", "..\\C:\\Ovix.exe"},
        {"C:x\\..\\D:\\Ovix.exe", "C:D:\\Ovix.exe"},
        // A separator before a colon is no drive, also when normalised again.
        {"\\:x\\..\\Ovix.exe", "\\Ovix.exe"},
        {"/:x\\..\\Ovix.exe", "\\Ovix.exe"},
        {"\\.\\:.\\:..", "\\:.\\:.."},
        {"\\:.\\:..", "\\:.\\:.."},
    };
    for (const auto& [path, normal] : cases) EXPECT_EQ(normalize_windows_path(path), normal) << path;
}

TEST(RunValue, TheManagerWritesTheQuotedNormalisedPath) {
    EXPECT_EQ(run_value_data("C:\\Users\\太郎\\Kairon/./Ovix.exe"), "\"C:\\Users\\太郎\\Kairon\\Ovix.exe\"");
}

TEST(RunValue, NamesThisMonitorWhateverItsQuotesCaseAndSeparators) {
    // The É carries the case test beyond ASCII: a value spelling it é must still match.
    const std::string ovix = "C:\\Users\\Élodie\\Programs\\Kairon\\Ovix.exe";
    struct Case {
        const char* data;
        bool names;
    };
    // Unbalanced quotes at the start are tolerated, but text after the closing quote makes the
    // value a different command. An empty value, quoted or not, names nothing.
    const Case cases[] = {
        {"\"C:\\Users\\Élodie\\Programs\\Kairon\\Ovix.exe\"", true},
        {"C:\\Users\\Élodie\\Programs\\Kairon\\Ovix.exe", true},
        {"\"\"C:\\Users\\Élodie\\Programs\\Kairon\\Ovix.exe", true},
        {"c:\\users\\élodie\\PROGRAMS\\kairon\\OVIX.EXE", true},
        {"C:/Users/Élodie/Programs/Kairon/Ovix.exe", true},
        {"C:\\Users\\Élodie\\Programs\\\\Kairon\\.\\x\\..\\Ovix.exe", true},
        {"\"C:\\Users\\Élodie\\Programs\\Kairon\\Ovix.exe\" --hidden", false},
        {"x\\..\\C:\\Users\\Élodie\\Programs\\Kairon\\Ovix.exe", false},  // relative: Windows would not run it
        {"\"D:\\Kairon\\Ovix.exe\"", false},
        {"\"C:\\Users\\Élodie\\Programs\\Kairon\\Ovix.exe.bak\"", false},
        {"", false},
        {"\"\"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(run_value_names(c.data, ovix), c.names) << c.data;
}

}  // namespace
}  // namespace kairon
