// The transformation dialogue on a scripted PC: sources, output names, the existing-file
// question, status reports and write failures through the DOS layer's fault injection.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/program.h"
#include "support/scripted_pc.h"
#include "transform/transform.h"

namespace {

using testing_support::read_file;
using testing_support::keys;
using testing_support::ScriptedPc;

using testing_support::write_file;


// Copies without a bounds check, so the text must fit the buffer. Bytes behind the new end keep
// their old values; only buffer_end tells how much is program.
void fill(frame::Program& p, const std::string& text) {
    std::copy(text.begin(), text.end(), p.buffer.bytes.begin());
    p.buffer.buffer_end = tape::buffer_index(static_cast<std::uint16_t>(text.size()));
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa". The part must not be empty.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

constexpr const char* k_heading = "\r\nTransformatie van BASICODE naar BASICA formaat\r\n\r\n";
// 27 bytes in all: 1 for the leading CR, 12 for the first line and 14 for the second. The leading
// CR makes an empty line, which leaves no trace in the output.
constexpr const char* k_program = "\r1000 PRINTA\r1010 GOTO1000\r";
constexpr const char* k_transformed = "1000 PRINT A\r\n1010 GOTO 1000\r\n";

// The name is cut at its first dot before the extension is added, so "A.B.C" becomes "A.BAS".
TEST(TransformProgram, OutputNames) {
    struct Case {
        std::string_view typed;
        std::string_view name;
    } const cases[] = {{"PROG", "PROG.BAS"}, {"prog.txt", "prog.BAS"}, {"A.B.C", "A.BAS"}};
    for (const Case& c : cases) EXPECT_EQ(transform::with_extension(c.typed, "BAS"), c.name);
    const std::string long_name(63, 'n');
    // A name of 63 characters is shortened to 59, so that it is 63 long again with its 4
    // characters of extension.
    EXPECT_EQ(transform::with_extension(long_name, "BAS"), std::string(59, 'n') + ".BAS");

    // The first Return accepts the program in the buffer, the second leaves the output name empty,
    // which selects TMP.BAS.
    ScriptedPc pc(keys("\r\r"));
    fill(pc.program(), k_program);
    transform::transform_program(pc.program(), true);
    EXPECT_EQ(read_file(pc.dir_file("TMP.BAS")), k_transformed);
}

// With nothing in the buffer the question whether to convert it is left out, so the first key
// input is already the file name. The whole text is compared, which also shows that a conversion
// without remarks ends without a Return prompt.
TEST(TransformProgram, MenuFormWithEmptyBufferAsksForTheFile) {
    ScriptedPc pc(keys("IN.TXT\rout\r"));
    write_file(pc.dir_file("IN.TXT"), k_program);
    transform::transform_program(pc.program(), true);
    EXPECT_EQ(pc.text(), std::string(k_heading) +
                               "Geef de naam van de te converteren file: IN.TXT\r\n"
                               "Geef de naam van de uitvoerfile : out\r\n\r\n"
                               "De uitvoer wordt naar out.BAS geschreven.\r\n"
                               "Regel:  1000\rRegel:  1010\r");
    EXPECT_EQ(read_file(pc.dir_file("out.BAS")), k_transformed);
    EXPECT_EQ(pc.program().buffer.count(), std::string(k_program).size()) << "the file stays";
}

TEST(TransformProgram, MenuFormWithFullBuffer) {
    // The capital J in "J/n" marks the default: a bare Return must act like a typed j.
    for (const char* yes : {"j\r", "\r"}) {
        ScriptedPc pc(keys(std::string(yes) + "P\r"));
        fill(pc.program(), k_program);
        transform::transform_program(pc.program(), true);
        const std::string t = pc.text();
        EXPECT_NE(t.find("De programma buffer bevat 27 bytes.\r\n"
                         "Wilt u het gelezen programma converteren? Type J/n : "),
                  std::string::npos)
            << t;
        EXPECT_EQ(t.find("te converteren file"), std::string::npos);
        EXPECT_EQ(read_file(pc.dir_file("P.BAS")), k_transformed);
    }

    // The keys are n for the buffer, an empty file name and a Return for the final prompt. The
    // empty name ends the dialogue, so no output name is asked for.
    ScriptedPc declined(keys("n\r\r\r"));
    fill(declined.program(), k_program);
    transform::transform_program(declined.program(), true);
    const std::string t = declined.text();
    EXPECT_NE(t.find("Geef de naam van de te converteren file: \r\n"
                     "\r\nEr is geen filenaam opgegeven.\r\n\r\nDruk op de returntoets >> "),
              std::string::npos)
        << t;
}

// With false as the second argument the dialogue shows no byte count, and declining leads straight
// to the Return prompt instead of asking for another file.
TEST(TransformProgram, AfterReadingForm) {
    ScriptedPc declined(keys("n\r\r"));
    fill(declined.program(), k_program);
    transform::transform_program(declined.program(), false);
    EXPECT_EQ(declined.text(), std::string(k_heading) +
                                     "Wilt u het gelezen programma converteren? Type J/n :  "
                                     "\bn\r\n\r\n\r\nDruk op de returntoets >> \r\n");
    EXPECT_FALSE(std::filesystem::exists(declined.dir_file("TMP.BAS")));

    ScriptedPc accepted(keys("\r\r"));
    fill(accepted.program(), k_program);
    transform::transform_program(accepted.program(), false);
    EXPECT_EQ(read_file(accepted.dir_file("TMP.BAS")), k_transformed);
}

// A named file that cannot be read stops the dialogue; the earlier program stays.
TEST(TransformProgram, MissingInputFileKeepsTheEarlierProgram) {
    ScriptedPc pc(keys("n\rNONE.BAS\rOUT\r\r"));
    fill(pc.program(), k_program);
    transform::transform_program(pc.program(), true);
    const std::string t = pc.text();
    EXPECT_NE(t.find("De file NONE.BAS is niet gevonden."), std::string::npos) << t;
    EXPECT_FALSE(std::filesystem::exists(pc.dir_file("OUT.BAS")));
    EXPECT_EQ(pc.program().buffer.count(), std::string(k_program).size());
    // The count alone would not notice overwritten bytes, so the 27 bytes themselves are compared
    // as well.
    EXPECT_EQ(
        std::string(pc.program().buffer.bytes.begin(), pc.program().buffer.bytes.begin() + 27),
        k_program);
}

TEST(TransformProgram, ExistingOutputFile) {
    // The keys accept the buffer, name OUT, refuse to overwrite and answer the Return prompt.
    ScriptedPc keep(keys("\rOUT\rn\r\r"));
    write_file(keep.dir_file("OUT.BAS"), "old");
    fill(keep.program(), k_program);
    // The difference is checked, so bells rung before the dialogue do not count.
    const int bells = keep.machine().bell_count();
    transform::transform_program(keep.program(), true);
    EXPECT_EQ(keep.machine().bell_count() - bells, 1);
    EXPECT_EQ(read_file(keep.dir_file("OUT.BAS")), "old");
    EXPECT_NE(keep.text().find("De uitvoerfile bestaat al! Overschrijven? Type J/n: "),
              std::string::npos);
    EXPECT_NE(keep.text().find("De file: OUT.BAS wordt niet herschreven.\r\n"),
              std::string::npos);

    // The same name for input and output: the input is read whole before the output is made.
    ScriptedPc same(keys("IN.BAS\rIN\r\r"));
    // IN becomes IN.BAS, which exists, so the last Return accepts the default J of the overwrite
    // question.
    write_file(same.dir_file("IN.BAS"), k_program);
    transform::transform_program(same.program(), true);
    EXPECT_EQ(read_file(same.dir_file("IN.BAS")), k_transformed);
}

// The injected fault makes creating OUT.BAS fail. The dialogue must report this and wait for
// Return, which the last key supplies.
TEST(TransformProgram, CannotCreateOutput) {
    ScriptedPc pc(
        keys("\rOUT\r\r", {pc::Fault{pc::Fault::Op::create, "OUT.BAS", 0, pc::io::access_denied}}));
    fill(pc.program(), k_program);
    transform::transform_program(pc.program(), true);
    EXPECT_NE(pc.text().find("\r\nDe file: OUT.BAS kan niet worden getransformeerd.\r\n\r\n"
                               "Druk op de returntoets"),
              std::string::npos);
}

// Makes 400 lines of 24 bytes, 9,600 in all, with the CR counted. The numbers run from 1000 to
// 1399, and the last one serves as proof that a pass reached the end.
std::string long_program() {
    std::string text;
    for (int n = 1000; n < 1400; ++n) text += std::to_string(n) + " PRINT\"HELLO WORLD\"\r";
    return text;  // about 11,600 output bytes: the file buffer fills twice during the pass
}

TEST(TransformProgram, DiskFullAndTheUserStops) {
    // After the name, j answers the question that follows the failed write, and the last Return
    // answers the closing prompt.
    ScriptedPc pc(keys("\rOUT\rj\r\r", {pc::Fault{pc::Fault::Op::write, "OUT.BAS", 100,
                                                  pc::io::disk_write_error}}));
    fill(pc.program(), long_program());
    transform::transform_program(pc.program(), true);
    const std::string t = pc.text();
    // Stopping must end the writing too: a second message would mean that the pass had tried to
    // write more lines.
    EXPECT_EQ(count_of(t, "Er zijn schrijfproblemen. Het schrijven wordt voortijdig beeindigd!"),
              1u);
    EXPECT_NE(t.find("Bestand kan niet worden weggeschreven naar de schijf.\r\n"
                     "Wilt u de BASICODE-3 transformatie beeindigen? Type j/N: "),
              std::string::npos);
    EXPECT_NE(t.find("De BASICODE-3 transformatie wordt voortijdig beeindigd..."),
              std::string::npos);
    EXPECT_NE(t.find("\r\nSchrijffout, waarschijnlijk is de diskette vol.\r\n\r\nDruk op de "
                     "returntoets >> "),
              std::string::npos)
        << t;
    EXPECT_FALSE(std::filesystem::exists(pc.dir_file("OUT.BAS"))) << "no part of it is left";
}

// A bare Return takes the default N and goes on. Two of them answer the two failed writes and one
// more the closing prompt; a different number of writes during the pass would need a different key
// script.
TEST(TransformProgram, DiskFullAndTheUserGoesOn) {
    // Each failing write asks once; going on resumes with the next line, and the final
    // close fails on the full disk as well.
    ScriptedPc pc(keys("\rOUT\r\r\r\r", {pc::Fault{pc::Fault::Op::write, "OUT.BAS", 100,
                                                   pc::io::disk_write_error}}));
    fill(pc.program(), long_program());
    transform::transform_program(pc.program(), true);
    const std::string t = pc.text();
    EXPECT_EQ(count_of(t, "Er zijn schrijfproblemen."), 2u) << t;
    EXPECT_EQ(count_of(t, "Wilt u de BASICODE-3 transformatie beeindigen?"), 2u);
    // The progress display of the last line shows that the pass ran to the end in spite of the
    // failures.
    EXPECT_NE(t.find("Regel:  1399\r"), std::string::npos);
    EXPECT_NE(t.find("Schrijffout, waarschijnlijk is de diskette vol."), std::string::npos);
}

// Calls the line pass without the dialogue around it, so the test has to open the output file
// itself.
TEST(TransformLines, FinalReportAndPause) {
    ScriptedPc pc(keys("\r"));
    auto& p = pc.program();
    fill(p, "HELLO\r1000 POKE1,2\r");
    ASSERT_EQ(p.program_text_file.assign("OUT.BAS"), 0);
    ASSERT_EQ(p.program_text_file.rewrite(), 0);
    transform::transform_lines(p, p.buffer.buffer_end);
    // The file must be closed before it is read back, because written text may still be waiting in
    // its buffer.
    p.program_text_file.close();
    EXPECT_EQ(read_file(pc.dir_file("OUT.BAS")), "40000 REM (0) HELLO\r\n1000 POKE 1,2\r\n");
    const std::string t = pc.text();
    EXPECT_NE(t.find("Er zijn 1 REM regels toegevoegd met regelnummer hoger dan 40000\r\n\r\n"
                     "Druk op de returntoets >> \r\n\r\n"),
              std::string::npos)
        << t;
}

}  // namespace

namespace {

TEST(TransformProgram, MenuChoiceFiveInAWholeSession) {
    pc::MachineOptions o;
    // The script holds two Returns, choice 5, the input name, an empty output name and choice 0 to
    // leave. The conversion produces no remarks, so no Return is needed between the output name
    // and the 0.
    o.key_script = "\r\r5\rIN.BAS\r\r0\r";
    ScriptedPc pc(o);
    write_file(pc.dir_file("IN.BAS"), k_program);
    EXPECT_EQ(pc.run(), 0);
    EXPECT_EQ(read_file(pc.dir_file("TMP.BAS")), k_transformed);
    EXPECT_NE(pc.transcript().find("De uitvoer wordt naar TMP.BAS geschreven."), std::string::npos);
}

}  // namespace
