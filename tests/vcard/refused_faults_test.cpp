// SPDX-License-Identifier: MIT
/* The card's reading of VCARD_FAULT, seen from a program it is preloaded
 * into: what it does not understand stops the program before the program
 * does anything, whatever PCM layer it has.  rawcap is the program. */
#include "../cases/harness.h"

#include <sysexits.h>

namespace {

using ::operator<<;

// Runs rawcap once for each malformed fault list in a table and checks that it is turned down
// before the program has any effect. A row pairs the list with the exact message expected, and the
// RefusesFault fixture supplies the scratch directory with the audio file and the log that are
// examined afterwards. The rows cover unknown names, numbers that are missing, unwanted, malformed
// or out of range, and empty words between commas.
struct BadFault {
	std::string name;
	// The whole comma-separated list: in "xrun,eoi" the first word is known, yet the second is
	// enough to have everything refused.
	const char *fault;
	// Compared with all of stderr, final newline included, so an extra message from the card or
	// from rawcap fails the row too.
	const char *err;
};

/* What the card does not understand stops the program before it runs: a
 * fault it dropped would pass on the fault-free path. */
const BadFault bad_faults[] = {
	{ .name = "unknown_name",
	    .fault = "xrn_at=5",
	    .err = "vcard: unknown fault 'xrn_at'\n" },
	{ .name = "unknown_after_known",
	    .fault = "xrun,eoi",
	    .err = "vcard: unknown fault 'eoi'\n" },
	{ .name = "capitals",
	    .fault = "XRUN",
	    .err = "vcard: unknown fault 'XRUN'\n" },
	{ .name = "space",
	    .fault = " eio",
	    .err = "vcard: unknown fault ' eio'\n" },
	{ .name = "number_missing",
	    .fault = "xrun_at",
	    .err = "vcard: fault 'xrun_at' needs =<n>\n" },
	{ .name = "number_not_taken",
	    .fault = "stall=3",
	    .err = "vcard: fault 'stall' takes no number: 'stall=3'\n" },
	{ .name = "number_empty",
	    .fault = "stop_at=",
	    .err = "vcard: fault 'stop_at' needs a whole number from 0: "
		   "'stop_at='\n" },
	{ .name = "not_a_number",
	    .fault = "xrun_at=abc",
	    .err = "vcard: fault 'xrun_at' needs a whole number from 0: "
		   "'xrun_at=abc'\n" },
	{ .name = "number_with_tail",
	    .fault = "malloc=10x",
	    .err = "vcard: fault 'malloc' needs a whole number from 0: "
		   "'malloc=10x'\n" },
	{ .name = "negative",
	    .fault = "read_short=-1",
	    .err = "vcard: fault 'read_short' needs a whole number from 0: "
		   "'read_short=-1'\n" },
	{ .name = "too_large",
	    .fault = "xrun_at=99999999999999999999",
	    .err = "vcard: fault 'xrun_at' needs a whole number from 0: "
		   "'xrun_at=99999999999999999999'\n" },
	{ .name = "chunk_of_none",
	    .fault = "chunk=0",
	    .err = "vcard: fault 'chunk' needs a whole number from 1: "
		   "'chunk=0'\n" },
	{ .name = "xrun_every_none",
	    .fault = "xrun_every=0",
	    .err = "vcard: fault 'xrun_every' needs a whole number from 1: "
		   "'xrun_every=0'\n" },
	{ .name = "suspend_every_none",
	    .fault = "suspend_every=0",
	    .err = "vcard: fault 'suspend_every' needs a whole number from 1: "
		   "'suspend_every=0'\n" },
	{ .name = "resume_eagain_none",
	    .fault = "resume_eagain=0",
	    .err = "vcard: fault 'resume_eagain' needs a whole number from 1: "
		   "'resume_eagain=0'\n" },
	{ .name = "unplug_missing_number",
	    .fault = "unplug",
	    .err = "vcard: fault 'unplug' needs =<n>\n" },
	{ .name = "resume_enosys_number",
	    .fault = "resume_enosys=1",
	    .err = "vcard: fault 'resume_enosys' takes no number: "
		   "'resume_enosys=1'\n" },
	{ .name = "prepare_zeroth",
	    .fault = "prepare=0",
	    .err = "vcard: fault 'prepare' needs a whole number from 1: "
		   "'prepare=0'\n" },
	{ .name = "fsync_zeroth",
	    .fault = "fsync=0",
	    .err = "vcard: fault 'fsync' needs a whole number from 1: "
		   "'fsync=0'\n" },
	{ .name = "drain_xrun_missing_number",
	    .fault = "drain_xrun",
	    .err = "vcard: fault 'drain_xrun' needs =<n>\n" },
	{ .name = "status_number",
	    .fault = "status=1",
	    .err = "vcard: fault 'status' takes no number: 'status=1'\n" },
	{ .name = "empty_word",
	    .fault = "xrun,,eio",
	    .err = "vcard: empty fault in 'xrun,,eio'\n" },
	{ .name = "trailing_comma",
	    .fault = "eio,",
	    .err = "vcard: empty fault in 'eio,'\n" },
};

using RefusesFault = WithScratch<BadFault>;

TEST_P(RefusesFault, StopsTheProgram)
{
	const BadFault &b = GetParam();
	// An earlier recording has to be in place before the run, or the contents check below would
	// have nothing to find intact.
	dir.prepare(AudioBefore::old);
	Result r = dir.run(rawcap_path(), { b.fault });

	// A specific exit code, so that a crash or some other failure of rawcap does not pass for a
	// refusal.
	expect_exit(r, EX_CONFIG);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, b.err);
	// Shows that rawcap did not get as far as truncating or replacing the recording.
	EXPECT_TRUE(has_old_contents(dir.audio()));
	// An open of the card's node logs a line whether it succeeds or fails, so an empty log means
	// that no device was tried. The lines are printed when the check fails.
	EXPECT_EQ(dir.log(), std::vector<std::string>{}) << joined(dir.log());
}

// Each row becomes a test of its own, so one failure does not hide the rest. GoogleTest needs the
// names from row_name to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, RefusesFault, testing::ValuesIn(bad_faults),
    row_name<BadFault>);

} // namespace
