// Containers: creation, copy, delete with slot rotation, keep-count, clear.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "frame/engine.h"
#include "ini_file.h"
#include "mervo.h"

namespace {

struct PolyscanDeleter {
    // Lets unique_ptr release a container through the engine's own release function.
    void operator()(POLYSCAN_T *p) const { mervo_freepolyscan(p); }
};
using Polyscan = std::unique_ptr<POLYSCAN_T, PolyscanDeleter>;

// COOKED is length-prefixed: byte 0 holds the length and the characters follow with no terminator.
void set_text(BARCODE_T &b, const char *text) {
    b.COOKED[0] = static_cast<char>(std::strlen(text));
    std::memcpy(b.COOKED + 1, text, std::strlen(text));
}
// The length byte is read as unsigned char so lengths above 127 do not turn negative.
std::string text_of(const char *cooked) { return std::string(cooked + 1, static_cast<unsigned char>(cooked[0])); }

// A new container holds no scans, yet every slot already has its buffers: ROW 65535 marks an unset
// row, and each profile holds ABUFSIZE samples of capacity.
TEST(Container, NewContainerIsEmpty) {
    Polyscan p(mervo_newpolyscan(4));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->MAXSCANS, 4);
    EXPECT_EQ(p->NUMSCANS, 0);
    EXPECT_EQ(p->SCANUPTO, 1);
    for (int i = 0; i < 4; ++i) {
        const SCANINFO_T &s = p->SIP[i];
        EXPECT_EQ(s.BCP->SYMB, NOSYMB);
        EXPECT_EQ(s.BCP->RAW[0], 0u);
        EXPECT_EQ(s.BCP->COOKED[0], 0);
        EXPECT_EQ(s.ANP->SIZ, static_cast<uint32_t>(ABUFSIZE));
        EXPECT_EQ(s.ANP->ANALOGUE_COUNT, 0);
        EXPECT_EQ(s.ROW, 65535);
        // The summary's decode fields alias the scan's own decode.
        EXPECT_EQ(s.COP->SYMP, &s.BCP->SYMB);
        EXPECT_EQ(s.COP->RAW, s.BCP->RAW);
        EXPECT_EQ(s.COP->COOKED, s.BCP->COOKED);
        EXPECT_EQ(s.COP->CDP, s.BCP->CHKDIGIT);
    }
    // The averages run to index MAXSCANS, one more than the slots, and have buffers of their own
    // rather than aliasing slot 0.
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(*p->AVGE[i].SYMP, NOSYMB);
        EXPECT_EQ(p->AVGE[i].RAW[0], 0u);
        EXPECT_NE(p->AVGE[i].COOKED, p->SIP[0].BCP->COOKED);
    }
}

TEST(Container, ZeroSlotsIsUsableAndReleasable) {
    Polyscan p(mervo_newpolyscan(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->MAXSCANS, 0);
    // Even with no slots, AVGE is allocated and the container can be released.
    EXPECT_NE(p->AVGE, nullptr);  // the overall average always exists
}

// Every buffer group is filled in the source so the copy of each can be checked; reading through
// dst.COP proves the destination summary still aliases the destination's own decode.
TEST(Container, CopyFillsDestinationBuffersAndSummaryAliases) {
    Polyscan p(mervo_newpolyscan(2));
    SCANINFO_T &src = p->SIP[0];
    SCANINFO_T &dst = p->SIP[1];
    set_text(*src.BCP, "CODE39");
    src.BCP->SYMB = C39;
    src.BCP->RAW[0] = 2;
    src.BCP->RAW[1] = 43;
    src.BCP->RAW[2] = 7;
    src.BCP->BARS[1023] = 99;
    src.BCP->BC = 77;
    src.ANP->MEM[ABUFSIZE - 1] = 0xFF00;
    src.ANP->ANALOGUE_COUNT = 500;
    src.TSP->CGP[99].G = 0.25f;
    src.TSP->LMAR.NOM = 11;
    src.ASP->BIP[1023].WIDTH = 3.5f;
    src.ASP->STRU = 4;
    src.COP->APP->OVERALL = 3.5f;
    src.COP->UNITSIZE = 12.5f;
    src.ROW = 3;

    mervo_copyscaninfo(&dst, &src);

    EXPECT_EQ(text_of(dst.COP->COOKED), "CODE39");
    EXPECT_EQ(*dst.COP->SYMP, C39);
    EXPECT_EQ(dst.COP->RAW[2], 7u);
    EXPECT_NE(dst.BCP->COOKED, src.BCP->COOKED);  // own buffers, not shared
    EXPECT_EQ(dst.BCP->BARS[1023], 99);
    EXPECT_EQ(dst.BCP->BC, 77);
    EXPECT_EQ(dst.ANP->MEM[ABUFSIZE - 1], 0xFF00);
    EXPECT_EQ(dst.ANP->ANALOGUE_COUNT, 500);
    EXPECT_FLOAT_EQ(dst.TSP->CGP[99].G, 0.25f);
    EXPECT_EQ(dst.TSP->LMAR.NOM, 11);
    EXPECT_FLOAT_EQ(dst.ASP->BIP[1023].WIDTH, 3.5f);
    EXPECT_EQ(dst.ASP->STRU, 4);
    EXPECT_FLOAT_EQ(dst.COP->APP->OVERALL, 3.5f);
    EXPECT_FLOAT_EQ(dst.COP->UNITSIZE, 12.5f);
    EXPECT_EQ(dst.ROW, 65535);  // the decode group is not copied
}

// The copy is bounded by the destination's capacity: SIZ stays ABUFSIZE, the count is clamped to
// it, and samples up to the last index that fits are kept.
TEST(Container, CopyIntoSmallerProfileKeepsWithinDestination) {
    Polyscan p(mervo_newpolyscan(2));
    SCANINFO_T &src = p->SIP[0];
    SCANINFO_T &dst = p->SIP[1];
    // A profile that a stored file enlarged beyond the usual capacity.
    std::free(src.ANP->MEM);
    // The source profile gets a buffer twice the usual size, with SIZ and the count set to match.
    src.ANP->MEM = static_cast<uint16_t *>(std::calloc(ABUFSIZE * 2, sizeof(uint16_t)));
    src.ANP->SIZ = ABUFSIZE * 2;
    src.ANP->ANALOGUE_COUNT = ABUFSIZE * 2;
    src.ANP->MEM[ABUFSIZE - 1] = 1234;
    mervo_copyscaninfo(&dst, &src);
    EXPECT_EQ(dst.ANP->SIZ, static_cast<uint32_t>(ABUFSIZE));
    EXPECT_EQ(dst.ANP->ANALOGUE_COUNT, ABUFSIZE);
    EXPECT_EQ(dst.ANP->MEM[ABUFSIZE - 1], 1234);
}

// Each test initialises the engine with the shipped file and works on the container the engine
// owns.
class EngineContainer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr), 0);
        p = mervo_data();
        ASSERT_NE(p, nullptr);
    }
    // Marks scans as held so that delete has something to remove.
    void hold(int n) {
        // Keeps at least n slots so that slots 0 to n-1 exist; each gets its index as text so that
        // rotation can be seen.
        ASSERT_GE(mervo_scanupto(n), n);
        for (int i = 0; i < n; ++i) set_text(*p->SIP[i].BCP, std::to_string(i).c_str());
        // Scans are marked held by setting the count directly, without decoding anything.
        p->NUMSCANS = static_cast<uint16_t>(n);
    }
    POLYSCAN_T *p = nullptr;
};

// The engine's container has one slot more than MAXSCANS: 11, as the keep-count cases below also
// show.
TEST_F(EngineContainer, EngineContainerHasElevenSlots) {
    EXPECT_EQ(p->MAXSCANS, MAXSCANS + 1);
    EXPECT_EQ(mervo_data(), p);
}

// Deleting index 0 of 3 returns the 2 scans left, moves the later slots' pointers down one and
// puts the deleted slot's buffers last, where the next scan will be written.
TEST_F(EngineContainer, DeleteFirstOfThreeRotatesSlots) {
    hold(3);
    BARCODE_T *former0 = p->SIP[0].BCP;
    BARCODE_T *former1 = p->SIP[1].BCP;
    BARCODE_T *former2 = p->SIP[2].BCP;
    EXPECT_EQ(mervo_delscan(0), 2);
    EXPECT_EQ(p->SIP[0].BCP, former1);
    EXPECT_EQ(p->SIP[1].BCP, former2);
    EXPECT_EQ(p->SIP[2].BCP, former0);  // the new working slot
    // The summary pointers move with their slot, so slot 0 now shows scan "1".
    EXPECT_EQ(text_of(p->SIP[0].COP->COOKED), "1");
}

// Deleting the only scan returns 0 and leaves the averages as they were.
TEST_F(EngineContainer, DeleteOnlyScanLeavesAveragesAlone) {
    hold(1);
    p->AVGE[0].APP->OVERALL = 2.5f;
    EXPECT_EQ(mervo_delscan(0), 0);
    EXPECT_EQ(p->NUMSCANS, 0);
    EXPECT_FLOAT_EQ(p->AVGE[0].APP->OVERALL, 2.5f);
}

TEST_F(EngineContainer, DeleteOutOfRangeChangesNothing) {
    hold(2);
    // The count is 2, so index 2 is already out of range, like negative and very large indices.
    for (int i : {-1, 2, 11, 1 << 30}) EXPECT_EQ(mervo_delscan(i), -1) << i;
    EXPECT_EQ(p->NUMSCANS, 2);
}

TEST_F(EngineContainer, ReleaseAfterManyRotationsFreesEachPoolOnce) {
    // The sanitizer build reports a double or missing release at exit.
    hold(10);
    // Each round deletes one scan and restores the count, so the buffer pointers are shuffled 25
    // times before the fixture's container is released.
    for (int round = 0; round < 25; ++round) {
        const int n = p->NUMSCANS;
        mervo_delscan(round % n);
        if (p->NUMSCANS == 0)
            hold(10);
        else
            p->NUMSCANS = static_cast<uint16_t>(n);  // put it back to rotate again
    }
    Polyscan own(mervo_newpolyscan(5));
    own->NUMSCANS = 5;
    for (int i = 0; i < 5; ++i) {
        // A SCANINFO_T copied by value carries its pointers, so rotating the entries by hand moves
        // buffers between slots the way a delete does.
        const SCANINFO_T first = own->SIP[0];
        std::copy(own->SIP + 1, own->SIP + 5, own->SIP);
        own->SIP[4] = first;
    }
}

TEST_F(EngineContainer, KeepCountClampsAndGrows) {
    struct Case {
        int32_t ask;
        int32_t scanupto;
        int32_t maxscans;
    };
    // A request of 0 or less gives 1; up to 10 fits the 11 slots; from 11 on, slots grow to the
    // request plus one, e.g. 50 gives 51.
    const Case cases[] = {{0, 1, 11}, {-5, 1, 11}, {3, 3, 11}, {10, 10, 11}, {11, 11, 12}, {50, 50, 51}};
    for (const Case &c : cases) {
        EXPECT_EQ(mervo_scanupto(c.ask), c.scanupto) << c.ask;
        EXPECT_EQ(p->SCANUPTO, c.scanupto) << c.ask;
        EXPECT_EQ(p->MAXSCANS, c.maxscans) << c.ask;
    }
}

// Growing rebuilds the slots empty, yet the held count stays 3.
TEST_F(EngineContainer, GrowingEmptiesScansButKeepsTheCount) {
    hold(3);
    p->SIP[0].BCP->SYMB = EAN;
    EXPECT_EQ(mervo_scanupto(11), 11);
    EXPECT_EQ(p->MAXSCANS, 12);
    EXPECT_EQ(p->NUMSCANS, 3);
    EXPECT_EQ(p->SIP[0].BCP->SYMB, NOSYMB);
    EXPECT_EQ(p->SIP[0].BCP->COOKED[0], 0);
}

// Shrinking below the held count drops the newest scans, so 5 held become 2.
TEST_F(EngineContainer, ShrinkingDropsNewestScans) {
    hold(5);
    EXPECT_EQ(mervo_scanupto(2), 2);
    EXPECT_EQ(p->NUMSCANS, 2);
}

// A clear also empties the plug-in results; adding one first shows that it does.
TEST_F(EngineContainer, ClearEmptiesScansAndPluginResults) {
    hold(4);
    ASSERT_EQ(mervo_add_plugin_result("Grade", "Plug-in grade", "A", 1), 0);
    EXPECT_EQ(mervo_clear(), 0);
    EXPECT_EQ(p->NUMSCANS, 0);
    EXPECT_EQ(mervo_plugin_result_count(), 0);
}

// Without an initialised engine, each call returns -1 or null without touching any file.
TEST(EngineBeforeInit, ContainerOperationsRefuse) {
    EXPECT_EQ(mervo_data(), nullptr);
    EXPECT_EQ(mervo_scanupto(3), -1);
    EXPECT_EQ(mervo_delscan(0), -1);
    EXPECT_EQ(mervo_clear(), -1);
    const uint8_t samples[4] = {1, 2, 3, 4};
    EXPECT_EQ(mervo_inch(samples, 4, 1, 1), -1);
    EXPECT_EQ(mervo_save("/tmp/never-written.scn", 0, nullptr), -1);
    int32_t len = 0;
    EXPECT_EQ(mervo_load("/tmp/never-written.scn", &len, nullptr), -1);
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test run.
TEST(EngineMemory, ExhaustionEndsProcessWithStatus7) {
    EXPECT_EXIT(tarnix::out_of_memory(), ::testing::ExitedWithCode(7), "");
}

}  // namespace
