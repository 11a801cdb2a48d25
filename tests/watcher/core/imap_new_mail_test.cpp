// What makes an IMAP folder's mail new (UIDs against the UIDNEXT of the
// previous look, one UIDVALIDITY), and how MailSeen.ini keeps it.
#include "config/SeenMail.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "watcher/core/NewMailTracker.h"

#include <gtest/gtest.h>

using mirla::test::TempDir;

// Each step checks one folder snapshot against what the steps before it left behind, because a
// single tracker is carried through the whole list.
TEST(ImapNewMail, OnlyUnseenUidsFromTheLastUidNextOnAreNew)
{
    // Each snapshot reads as {UIDVALIDITY, UIDNEXT, unseen UIDs}. newest is the 1-based position
    // of the newest fresh UID in that unseen list: in "two delivered" UID 11 is fourth in {3, 5,
    // 10, 11}, so newest is 4 and its id is "7.11".
    struct Step {
        const char* what;
        ImapSnapshot snap;
        int fresh;
        std::uint32_t newest;
        std::string newestId;
    };
    // The first sight sets the mark at UIDNEXT 10, so unseen 3 and 5 stay old. At "two delivered"
    // UIDs 10 and 11 are at or above 10, which makes two fresh, and the mark moves to 12. A later
    // UIDNEXT of 11 does not lower the mark, so 11 unread again is still old, while 12 at UIDNEXT
    // 13 is fresh. A new UIDVALIDITY starts over like a first sight.
    const Step steps[] = {
        {"first sight", {7, 10, {3, 5}}, 0, 0, ""},
        {"unchanged", {7, 10, {3, 5}}, 0, 0, ""},
        {"two delivered", {7, 12, {3, 5, 10, 11}}, 2, 4, "7.11"},
        {"read elsewhere", {7, 12, {3, 10}}, 0, 0, ""},
        {"marked unread again", {7, 12, {3, 5, 10, 11}}, 0, 0, ""},
        // An open session is not told UIDNEXT again: an older one is no step back.
        {"stale UIDNEXT", {7, 11, {3, 5, 10}}, 0, 0, ""},
        {"unread again after the stale look", {7, 12, {3, 5, 10, 11}}, 0, 0, ""},
        {"one more, others read", {7, 13, {12}}, 1, 1, "7.12"},
        {"delivered and read at once", {7, 14, {12}}, 0, 0, ""},
        {"UIDVALIDITY changed", {9, 3, {1, 2}}, 0, 0, ""},
        {"new after the change", {9, 4, {1, 2, 3}}, 1, 3, "9.3"},
        {"emptied", {9, 4, {}}, 0, 0, ""},
    };
    NewMailTracker tracker;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const FreshMail got = tracker.Checked("box", s.snap);
        EXPECT_EQ(got.count, s.fresh);
        EXPECT_EQ(got.newest, s.newest);
        EXPECT_EQ(got.newestUidl, s.newestId);
    }
}

// The folder's section keeps its own keys beside the POP3 ones; a file
// written before them reads as before, and a restart goes on from the file.
TEST(ImapNewMail, SeenFileRoundTripsUidValidityAndUidNext)
{
    TempDir dir;
    SeenMail seen;
    // The fields are count, UIDLs, UIDVALIDITY and UIDNEXT. The POP3 entry keeps zeros there and
    // writes no IMAP keys, and the IMAP entry writes no uidl lines, as the expected text shows.
    seen["bob@127.0.0.1:110"] = {2, {"a1", "b2"}, 0, 0};
    seen["bob@127.0.0.1:143/INBOX"] = {3, {}, 1700000001, 42};
    ASSERT_TRUE(SaveSeenMail(dir.Path(), seen));
    EXPECT_EQ(mirla::test::ReadFile(dir.Path() + "/MailSeen.ini"),
              "; Mirla: what each mailbox held at its last check; mail not listed here is\r\n"
              "; announced as new. Rewritten by Mirla.\r\n"
              "[bob@127.0.0.1:110]\r\ncount = 2\r\nuidl = a1\r\nuidl = b2\r\n"
              "[bob@127.0.0.1:143/INBOX]\r\ncount = 3\r\nuidvalidity = 1700000001\r\nuidnext = 42\r\n");
    EXPECT_EQ(ReadSeenMail(dir.Path()), seen);

    // This older file has bare LF endings, and its uidnext value x does not parse, so it reads
    // back as 0 while the rest of the section is kept.
    mirla::test::WriteFile(dir.Path() + "/MailSeen.ini", "[old@example.org:110]\ncount = 1\nuidl = z\n"
                                                         "[box/INBOX]\ncount = 2\nuidvalidity = 5\nuidnext = x\n");
    const SeenMail older = ReadSeenMail(dir.Path());
    EXPECT_EQ(older.at("old@example.org:110"), (SeenMailbox{1, {"z"}, 0, 0}));
    EXPECT_EQ(older.at("box/INBOX"), (SeenMailbox{2, {}, 5, 0}));

    NewMailTracker before;
    // RememberIn ties the tracker to the file in this directory, so a second tracker given the
    // same directory reads what this one kept under the same key.
    before.RememberIn(dir.Path());
    before.Checked("box/INBOX", ImapSnapshot{5, 8, {6, 7}});
    NewMailTracker restarted;
    restarted.RememberIn(dir.Path());
    EXPECT_EQ(restarted.Checked("box/INBOX", ImapSnapshot{5, 8, {6, 7}}).count, 0);
    EXPECT_EQ(restarted.Checked("box/INBOX", ImapSnapshot{5, 9, {6, 7, 8}}).count, 1);
}

TEST(ImapNewMail, AnImapFolderAndAPop3BoxOnOneLoginKeepApart)
{
    auto pop = mirla::test::LoopbackAccount("p", "bob", "pw", 110);
    // Both accounts use the same user, host and port, so only the protocol tells their keys apart;
    // with no folder set, the IMAP key ends in /INBOX.
    auto imap = mirla::test::LoopbackAccount("i", "bob", "pw", 110);
    imap->protocol = "imap";
    EXPECT_EQ(NewMailTracker::SeenKeyOf(*pop), "bob@127.0.0.1:110");
    EXPECT_EQ(NewMailTracker::SeenKeyOf(*imap), "bob@127.0.0.1:110/INBOX");
    imap->imap_folder = "Lists.Debian";
    EXPECT_EQ(NewMailTracker::SeenKeyOf(*imap), "bob@127.0.0.1:110/Lists.Debian");
}
