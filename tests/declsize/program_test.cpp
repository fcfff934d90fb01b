// The built declsize program, run as a user runs it: in a folder of its own holding
// "Input.TXT", looking at what it prints, the "Output.TXT" it leaves and its exit status.
#include "program_run.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

// DECLSIZE_EXE has to be defined by the build as a string that names the built program. Every test
// below passes this value to run_in together with the scratch folder in which the program is to
// find its files.
const std::string kProgram = DECLSIZE_EXE;
// The console is compared as a whole, so these messages are exact. Each starts with its own line
// break and ends without one, which lets a test append it directly to whatever was printed before
// the failure.
const std::string kCannotOpen = "\nAbnormal termination. Cannot open Input.TXT";
// Follows the printed total, as in "\n4" and then this text, because the program prints the total
// before it tries to store it.
const std::string kCannotWrite = "\nAbnormal termination. Cannot write Output.TXT";
// Stands where the total would have been, after any trace lines already printed.
const std::string kTooLarge = "\nAbnormal termination. Total does not fit in 64 bits";

// A run that succeeds: the trace lines it prints, then the total on a line of its own; the
// total is also what "Output.TXT" holds, without a line end.
struct Counted {
    // Becomes the last part of the test's name through operator<< and PrintToStringParamName.
    // GoogleTest accepts letters, digits and underscores there, and a name must not repeat within
    // one instantiation.
    const char* name;
    // Written to "Input.TXT" before the run.
    std::string input;
    // Each entry carries its own leading line break, so an input without modifiers has an empty
    // trace. The amounts need not add up to the total: "long int x, y;" traces 4 and 0 but totals
    // 8, because the 4 bytes that int counts for itself are not traced.
    std::string trace;
    // Kept as decimal text, so that it compares directly with both the console and the file, and
    // values as large as 9223372036854775807 need no conversion in the test.
    std::string total;
};

// GoogleTest prints a parameter through this operator, both to build the test name and to describe
// a failing case. Printing anything beyond the name would put characters into the test name that
// GoogleTest rejects, and would dump the very long inputs.
std::ostream& operator<<(std::ostream& out, const Counted& c) {
    return out << c.name;
}

// Builds input and expected trace of matching length. In "many_declarations" one repetition is 28
// bytes and counts 2 + 4 + 3 = 9, so 40000 repetitions give about 1.1 million bytes and a total of
// 360000. Zero or negative times gives an empty string.
std::string Repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// Shared by the groups of cases above and below that expect success. The prefix of each
// instantiation keeps equal case names in different groups apart.
class CountedRun : public ::testing::TestWithParam<Counted> {};

// Checks one successful run from all sides: status, console, file and folder contents. EXPECT is
// used instead of ASSERT, so one failing case shows every side that differs.
TEST_P(CountedRun, PrintsTraceAndTotalAndWritesTotal) {
    const Counted& c = GetParam();
    ScratchDir dir;
    dir.write("Input.TXT", c.input);
    const RunResult result = testsupport::run_in(dir.path(), kProgram);
    EXPECT_EQ(result.exit_status, 0);
    // With an empty trace the console still begins with a line break: "int x;" prints "\n2".
    // Nothing may follow the total.
    EXPECT_EQ(result.console, c.trace + "\n" + c.total);
    EXPECT_EQ(dir.read("Output.TXT"), c.total);
    // The listing must hold exactly these two names, so a working file left behind by the program
    // would fail the case.
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n");
}

// The symbol reader: keywords only at the start of a word, strings skipped.
INSTANTIATE_TEST_SUITE_P(
    Words, CountedRun,
    ::testing::Values(
        Counted{"plain_int", "int x;", "", "2"},
        Counted{"keyword_begins_longer_word", "integer x;", "", "2"},
        Counted{"rest_of_word_is_the_handlers", "characters c; doubled d; enumerate e;", "", "11"},
        Counted{"modifier_begins_longer_word", "shortcut s; longitude l;", "\nAdding 2\nAdding 4",
                "6"},
        Counted{"declaration_keyword_begins_longer_word", "structure s; unions u; typedefs t;", "",
                "0"},
        // After struct the word starts afresh, so int is found right behind it.
        Counted{"keyword_right_after_struct", "structint x;", "", "2"},
        Counted{"keyword_inside_word_is_not_found", "print mint _int 9int xchar float f;", "", "0"},
        Counted{"signed_is_not_found_inside_unsigned", "unsigned u;", "\nAdding 2", "2"},
        Counted{"case_matters", "Int a; INT b; Char c; LONG d;", "", "0"},
        Counted{"keyword_in_string_is_skipped", "\"int\" x; int y;", "", "2"},
        Counted{"escaped_quote_does_not_end_string", "\"a\\\" int b;\" char c;", "", "1"},
        // Only the one character before a quote is looked at: \\" does not end the string.
        Counted{"backslash_pair_before_quote", "\"\\\\\" int a; \" char b;", "", "1"},
        Counted{"word_runs_across_string", "in\"xyz\"t a;", "", "2"},
        Counted{"word_before_string_blocks_keyword_after", "x\"y\"int a;", "", "0"},
        Counted{"quote_in_character_constant_opens_string", "x = '\"'; int a; \" int b;", "", "2"},
        Counted{"comments_are_not_special", "/* int a; */ char b; // long c;", "\nAdding 4", "7"},
        Counted{"unclosed_string_runs_to_end", "char a; \"int b;", "", "1"},
        Counted{"keyword_ends_the_input", "char c; int", "", "1"},
        Counted{"modifier_ends_the_input", "long", "\nAdding 0", "0"},
        Counted{"no_keyword", "x = y + z;", "", "0"}, Counted{"empty_input", "", "", "0"},
        Counted{"long_word_then_keyword", std::string(100, 'q') + " int a;", "", "2"},
        Counted{"long_word_with_keyword_tail", std::string(50, 'z') + "int a;", "", "0"}),
    ::testing::PrintToStringParamName());

// The declarator counter.
INSTANTIATE_TEST_SUITE_P(
    Declarators, CountedRun,
    ::testing::Values(
        Counted{"two_names", "int a, b;", "", "4"}, Counted{"array", "char c[10];", "", "10"},
        Counted{"double", "double d;", "", "8"},
        Counted{"array_and_name", "int x[10], y;", "", "22"},
        Counted{"brackets_are_added_not_multiplied", "int x[2][3];", "", "10"},
        Counted{"zero_bracket", "int v[0];", "", "0"},
        Counted{"negative_bracket", "int v[-4];", "", "0"},
        Counted{"explicit_plus_sign", "char v[+7];", "", "7"},
        Counted{"blank_around_number", "char a[ 5 ], b;", "", "6"},
        Counted{"white_space_before_number", "char a[\t\n\v\f 3];", "", "3"},
        Counted{"pointer", "char *p;", "", "1"},
        Counted{"initialiser_not_parsed", "int x = 5, y;", "", "4"},
        Counted{"commas_in_braces", "int a[3] = {1, 2, 3};", "", "10"},
        Counted{"function_parameters", "int f(int a, int b) { return a; }", "", "4"},
        Counted{"semicolon_in_string_ends_declaration", "char *s = \"a;b\"; int x;", "", "1"},
        Counted{"comma_at_end_of_input", "int x,", "", "2"},
        Counted{"nothing_after_name", "int x", "", "0"},
        Counted{"enum_counts_two", "enum colour { RED, GREEN, BLUE } c;", "", "6"},
        // The number after '[': no digits adds nothing; one more byte is always discarded.
        Counted{"name_in_brackets", "char a[x], b;", "", "1"},
        Counted{"sign_without_digits", "char a[-x], b;", "", "1"},
        Counted{"byte_after_number_discarded", "char a[3x], b;", "", "4"},
        Counted{"discarded_byte_is_the_semicolon", "char a[3; int b;", "", "3"},
        Counted{"bracket_at_end_of_input", "char a[", "", "0"},
        Counted{"number_at_end_of_input", "char a[5", "", "5"}),
    ::testing::PrintToStringParamName());

// The modifier handler and its trace.
INSTANTIATE_TEST_SUITE_P(
    Modifiers, CountedRun,
    ::testing::Values(
        Counted{"long_alone", "long x;", "\nAdding 4", "4"},
        Counted{"short_alone", "short s;", "\nAdding 2", "2"},
        Counted{"signed_alone", "signed s;", "\nAdding 2", "2"},
        Counted{"long_array", "long a[10];", "\nAdding 40", "40"},
        Counted{"unsigned_two_names", "unsigned a, b;", "\nAdding 4", "4"},
        Counted{"long_int", "long int x, y;", "\nAdding 4\nAdding 0", "8"},
        Counted{"long_double", "long double d;", "\nAdding 9\nAdding 0", "17"},
        Counted{"short_double", "short double d;", "\nAdding 7\nAdding 0", "15"},
        Counted{"unsigned_int", "unsigned int x;", "\nAdding 0\nAdding 0", "2"},
        Counted{"signed_char", "signed char c;", "\nAdding 0\nAdding 0", "1"},
        Counted{"long_integer", "long integer x;", "\nAdding 2\nAdding 0", "4"},
        Counted{"count_before_keyword_takes_its_factor", "long a, double b;",
                "\nAdding 9\nAdding 9", "26"},
        Counted{"unsigned_long", "unsigned long x;", "\nAdding 0\nAdding 0", "4"},
        // The count made before the keyword is multiplied by the keyword's correction.
        Counted{"keyword_after_bracket", "long a[5]int b;", "\nAdding 2\nAdding 5", "9"},
        // The modifier ends at the semicolon inside the quotes; the reader then takes the
        // closing quote for an opening one and skips the rest.
        Counted{"modifier_does_not_skip_strings", "long \"x;\" int y;", "\nAdding 4", "4"}),
    ::testing::PrintToStringParamName());

// The driver, text-file rules and large totals.
INSTANTIATE_TEST_SUITE_P(
    Files, CountedRun,
    ::testing::Values(
        Counted{"three_lines_crlf", "int a, b;\r\nchar c[10];\r\ndouble d;\r\n", "", "22"},
        Counted{"three_lines_lf", "int a, b;\nchar c[10];\ndouble d;\n", "", "22"},
        Counted{"struct_members_counted_names_after_not", "struct s { int a; char b; } v;", "",
                "3"},
        Counted{"typedef_then_type", "typedef int len;", "", "2"},
        Counted{"two_modifier_declarations", "short s; long l[3], m;", "\nAdding 2\nAdding 16",
                "18"},
        Counted{"mixed_brackets_and_names", "double d[4], e, f[2];", "", "56"},
        Counted{"cr_inside_word_is_dropped", "in\rt a;", "", "2"},
        Counted{"cr_inside_number_is_dropped", "char a[1\r2];", "", "12"},
        Counted{"cr_between_backslash_and_quote", "\"\\\r\" int a;\" char b;", "", "1"},
        Counted{"crlf_inside_declaration", "long\r\n  a,\r\n  b;\r\n", "\nAdding 8", "8"},
        Counted{"ctrl_z_ends_input", std::string("char a;\x1a int b;"), "", "1"},
        Counted{"ctrl_z_inside_declaration", std::string("int a, b\x1a;"), "", "2"},
        Counted{"ctrl_z_inside_string", std::string("\"abc\x1a\" int b;"), "", "0"},
        Counted{"ctrl_z_inside_number",
                std::string("char a[12\x1a"
                            "3];"),
                "", "12"},
        Counted{"ctrl_z_after_modifier", std::string("long\x1a int x;"), "\nAdding 0", "0"},
        Counted{"bytes_above_127_end_words", "\xe9int a; x\xffint b;", "", "4"},
        Counted{"total_over_32767", "char a[32767], b;", "", "32768"},
        Counted{"bracket_over_16_bits", "char v[32768];", "", "32768"},
        Counted{"total_over_65535", "int big[40000];", "", "80000"},
        Counted{"large_traced_amount", "long huge[1000000];", "\nAdding 4000000", "4000000"},
        Counted{"largest_total", "char a[9223372036854775807];", "", "9223372036854775807"},
        Counted{"most_negative_bracket_adds_nothing", "char a[-9223372036854775808];", "", "0"},
        // Spans several input blocks and console buffers.
        Counted{"many_declarations", Repeat("int a; long b;\r\nchar c[3];\r\n", 40000),
                Repeat("\nAdding 4", 40000), "360000"}),
    ::testing::PrintToStringParamName());

// Every keyword after every modifier, in 'M K a, b;'. The keyword counts two elements with its
// own size; the modifier adds its correction and traces it, then traces 0.
struct Pairing {
    // Points to a string literal, as does the keyword, so copies of a Pairing stay valid after
    // AllPairings has returned and its local arrays are gone.
    const char* modifier;
    const char* keyword;
    // The bytes added for both elements together, not for each one. It is the amount in the first
    // "Adding" line.
    int correction;
    // Already includes the correction: 16 for two doubles plus 18 gives 34 for "long double a,
    // b;".
    int total;
};

class PairingRun : public ::testing::TestWithParam<Pairing> {};

// The source line always declares two elements, which separates a correction made once from one
// made for each element.
TEST_P(PairingRun, CountsKeywordAndAddsCorrection) {
    const Pairing& p = GetParam();
    ScratchDir dir;
    dir.write("Input.TXT", std::string(p.modifier) + " " + p.keyword + " a, b;");
    const RunResult result = testsupport::run_in(dir.path(), kProgram);
    EXPECT_EQ(result.exit_status, 0);
    // For "long double a, b;" this is "\nAdding 18\nAdding 0\n34". The second line is 0 because
    // nothing is left to count after the keyword has taken both declarators.
    EXPECT_EQ(result.console, "\nAdding " + std::to_string(p.correction) + "\nAdding 0\n" +
                                  std::to_string(p.total));
    EXPECT_EQ(dir.read("Output.TXT"), std::to_string(p.total));
}

// Crosses 4 modifiers with 11 keywords into 44 cases. The expected values come from a small table
// and three exceptions, not from the program's own arithmetic.
std::vector<Pairing> AllPairings() {
    // Index k ties this array to the table of totals below, so a keyword added or moved here needs
    // its total at the same place there. An initialiser list that is too short still compiles: the
    // remaining totals become 0 and the remaining keywords null pointers.
    const std::array<const char*, 11> keywords = {"typedef", "struct", "union", "unsigned",
                                                  "signed",  "long",   "short", "enum",
                                                  "int",     "char",   "double"};
    // Totals for two elements, in the order of `keywords`.
    const std::array<int, 11> plain = {0, 0, 0, 4, 4, 8, 4, 4, 4, 2, 16};
    std::vector<Pairing> all;
    for (const char* modifier : {"unsigned", "signed", "long", "short"}) {
        for (std::size_t k = 0; k < keywords.size(); ++k) {
            // Stays 0 for every pair but the three below. "signed char a, b;" therefore traces 0
            // twice and totals char's own 2.
            int correction = 0;
            // The names are wrapped in std::string because == on two const char pointers would
            // compare addresses, not text.
            if (std::string(modifier) == "long" && std::string(keywords[k]) == "int") {
                // int counts 2 bytes and long int 4, so 2 more for each of two elements; the total
                // is 4 + 4 = 8.
                correction = 4;
            } else if (std::string(modifier) == "long" && std::string(keywords[k]) == "double") {
                // 9 more for each of two elements, which makes a long double 17 bytes; the total
                // is 16 + 18 = 34.
                correction = 18;
            } else if (std::string(modifier) == "short" && std::string(keywords[k]) == "double") {
                // 7 more for each of two elements, which makes a short double 15 bytes; the total
                // is 16 + 14 = 30.
                correction = 14;
            }
            all.push_back({modifier, keywords[k], correction, plain[k] + correction});
        }
    }
    return all;
}

// Names each case after its pair, such as "long_double". Every pair occurs once and holds letters
// only, so the names are unique and valid.
INSTANTIATE_TEST_SUITE_P(All, PairingRun, ::testing::ValuesIn(AllPairings()),
                         [](const ::testing::TestParamInfo<Pairing>& info) {
                             return std::string(info.param.modifier) + "_" + info.param.keyword;
                         });

// A total that does not fit: the message, status 255, and no "Output.TXT" written.
struct TooLarge {
    const char* name;
    // Must pass the signed 64-bit range at some step: in a bracket number, an element count, a
    // product or the running total.
    std::string input;
    std::string trace; // printed before the failure
};

std::ostream& operator<<(std::ostream& out, const TooLarge& c) {
    return out << c.name;
}

// Kept apart from CountedRun because these runs have no total to compare and must leave the output
// file as it was.
class TooLargeRun : public ::testing::TestWithParam<TooLarge> {};

TEST_P(TooLargeRun, FailsWithoutWritingOutput) {
    const TooLarge& c = GetParam();
    ScratchDir dir;
    dir.write("Input.TXT", c.input);
    // Placed before the run so that a program which emptied, replaced or removed the file ahead of
    // the failure would be noticed.
    dir.write("Output.TXT", "earlier");
    const RunResult result = testsupport::run_in(dir.path(), kProgram);
    EXPECT_EQ(result.exit_status, 255);
    // The trace of declarations finished before the failure stays on the console, but no total is
    // printed.
    EXPECT_EQ(result.console, c.trace + kTooLarge);
    EXPECT_EQ(dir.read("Output.TXT"), "earlier");
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n");
}

// The limit is 2^63 - 1, and most cases pass it narrowly. "element_count" adds b to a count
// already at the limit. "bytes_of_declaration" is 2^62 elements of 2 bytes, and "modifier_count"
// 2^61 of 4, both exactly 2^63. In "modifier_correction" the 2^60 - 1 doubles take 2^63 - 8 bytes
// and still fit, but the correction of 9 for each does not, so just the trace of the first long
// appears.
INSTANTIATE_TEST_SUITE_P(
    Overflow, TooLargeRun,
    ::testing::Values(TooLarge{"bracket_number", "char a[9223372036854775808];", ""},
                      TooLarge{"negative_bracket_number", "char a[-9223372036854775809];", ""},
                      TooLarge{"very_long_number", "char a[99999999999999999999999999];", ""},
                      TooLarge{"element_count", "char a[9223372036854775807], b;", ""},
                      TooLarge{"bytes_of_declaration", "int a[4611686018427387904];", ""},
                      TooLarge{"total", "char a[9223372036854775807]; char b;", ""},
                      TooLarge{"total_beside_a_string", "char a[9223372036854775807]; \"\" char b;",
                               ""},
                      TooLarge{"modifier_correction", "long x; long double d[1152921504606846975];",
                               "\nAdding 4"},
                      TooLarge{"modifier_count", "long a[2305843009213693952];", ""}),
    ::testing::PrintToStringParamName());

// The files around the run. Each case starts with an earlier "Output.TXT" where a file can
// stand, so that it shows whether the run kept it.
class FilePaths : public ::testing::Test {
  protected:
    // GoogleTest constructs a new fixture object for each test, so no test sees files left by
    // another.
    ScratchDir dir;
};

TEST_F(FilePaths, MissingInputIsReportedAndNothingWritten) {
    dir.write("Output.TXT", "earlier");
    const RunResult result = testsupport::run_in(dir.path(), kProgram);
    EXPECT_EQ(result.exit_status, 255);
    // The message is the whole console output: no total, not even 0, is printed for input that
    // cannot be opened. An empty input file differs, giving total 0 and status 0.
    EXPECT_EQ(result.console, kCannotOpen);
    EXPECT_EQ(dir.read("Output.TXT"), "earlier");
    // A single name shows that trying to open the input did not create it.
    EXPECT_EQ(dir.listing(), "Output.TXT\n");
}

TEST_F(FilePaths, FolderAsInputIsReportedAndNothingWritten) {
    // On POSIX systems opening a folder for reading can succeed, with the failure coming at the
    // first read. The program must still report it like a missing file and not count it as empty
    // input.
    std::filesystem::create_directory(dir.path() / "Input.TXT");
    dir.write("Output.TXT", "earlier");
    const RunResult result = testsupport::run_in(dir.path(), kProgram);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.console, kCannotOpen);
    EXPECT_EQ(dir.read("Output.TXT"), "earlier");
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n");
}

TEST_F(FilePaths, FolderAsOutputIsReportedAfterTheTotal) {
    dir.write("Input.TXT", "long x;");
    // A folder under the output's name makes storing the total impossible while the input stays
    // valid, so counting runs to its end first.
    std::filesystem::create_directory(dir.path() / "Output.TXT");
    const RunResult result = testsupport::run_in(dir.path(), kProgram);
    EXPECT_EQ(result.exit_status, 255);
    // The trace and the total come out before the write is tried, so the user still gets the
    // answer when the file cannot be stored.
    EXPECT_EQ(result.console, "\nAdding 4\n4" + kCannotWrite);
    // The listing shows names alone; this check shows that the folder was not replaced by a file
    // of the same name.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Output.TXT"));
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n");
}

TEST_F(FilePaths, FailedWriteKeepsEarlierOutput) {
    dir.write("Input.TXT", "int a, b;");
    dir.write("Output.TXT", "earlier");
    RunOptions options;
    // With a limit of 0 not even the single byte "4" can be stored in a file.
    options.file_size_limit = 0;
    options.ignored_signals = {SIGXFSZ}; // the write fails instead of ending the program
    const RunResult result = testsupport::run_in(dir.path(), kProgram, options);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.console, "\n4" + kCannotWrite);
    // A program that emptied the file before writing would leave it blank here, since the new text
    // cannot follow.
    EXPECT_EQ(dir.read("Output.TXT"), "earlier");
    // No partly written extra file may stay behind after the failure either.
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n");
}

TEST_F(FilePaths, EarlierOutputIsReplacedWhole) {
    dir.write("Input.TXT", "char c;");
    // Longer than the new total on purpose. Writing "1" over it without cutting the rest would
    // leave "1 much longer earlier answer".
    dir.write("Output.TXT", "a much longer earlier answer");
    const RunResult result = testsupport::run_in(dir.path(), kProgram);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(dir.read("Output.TXT"), "1");
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n");
}

} // namespace
