// SPDX-License-Identifier: MIT
/* The card's reading of VCARD_FAULT, seen from a program it is preloaded
 * into: what it does not understand stops the program before the program
 * does anything, whatever PCM layer it has.  rawcap is the program. */
#include "../cases/harness.h"

#include <sysexits.h>

namespace {

struct BadFault : Named {
	const char *fault;
	const char *err;
};

/* What the card does not understand stops the program before it runs: a
 * fault it dropped would pass on the fault-free path. */
const BadFault bad_faults[] = {
	{ "unknown_name", "xrn_at=5", "vcard: unknown fault 'xrn_at'\n" },
	{ "unknown_after_known", "xrun,eoi", "vcard: unknown fault 'eoi'\n" },
	{ "capitals", "XRUN", "vcard: unknown fault 'XRUN'\n" },
	{ "space", " eio", "vcard: unknown fault ' eio'\n" },
	{ "number_missing", "xrun_at", "vcard: fault 'xrun_at' needs =<n>\n" },
	{ "number_not_taken", "stall=3",
	    "vcard: fault 'stall' takes no number: 'stall=3'\n" },
	{ "number_empty", "stop_at=",
	    "vcard: fault 'stop_at' needs a whole number from 0: "
	    "'stop_at='\n" },
	{ "not_a_number", "xrun_at=abc",
	    "vcard: fault 'xrun_at' needs a whole number from 0: "
	    "'xrun_at=abc'\n" },
	{ "number_with_tail", "malloc=10x",
	    "vcard: fault 'malloc' needs a whole number from 0: "
	    "'malloc=10x'\n" },
	{ "negative", "read_short=-1",
	    "vcard: fault 'read_short' needs a whole number from 0: "
	    "'read_short=-1'\n" },
	{ "too_large", "xrun_at=99999999999999999999",
	    "vcard: fault 'xrun_at' needs a whole number from 0: "
	    "'xrun_at=99999999999999999999'\n" },
	{ "chunk_of_none", "chunk=0",
	    "vcard: fault 'chunk' needs a whole number from 1: 'chunk=0'\n" },
	{ "xrun_every_none", "xrun_every=0",
	    "vcard: fault 'xrun_every' needs a whole number from 1: "
	    "'xrun_every=0'\n" },
	{ "suspend_every_none", "suspend_every=0",
	    "vcard: fault 'suspend_every' needs a whole number from 1: "
	    "'suspend_every=0'\n" },
	{ "resume_eagain_none", "resume_eagain=0",
	    "vcard: fault 'resume_eagain' needs a whole number from 1: "
	    "'resume_eagain=0'\n" },
	{ "unplug_missing_number", "unplug",
	    "vcard: fault 'unplug' needs =<n>\n" },
	{ "resume_enosys_number", "resume_enosys=1",
	    "vcard: fault 'resume_enosys' takes no number: "
	    "'resume_enosys=1'\n" },
	{ "prepare_zeroth", "prepare=0",
	    "vcard: fault 'prepare' needs a whole number from 1: "
	    "'prepare=0'\n" },
	{ "empty_word", "xrun,,eio", "vcard: empty fault in 'xrun,,eio'\n" },
	{ "trailing_comma", "eio,", "vcard: empty fault in 'eio,'\n" },
};

using RefusesFault = WithScratch<BadFault>;

TEST_P(RefusesFault, StopsTheProgram)
{
	const BadFault &b = GetParam();
	dir.prepare(AudioBefore::old);
	Result r = dir.run(rawcap_path(), { b.fault });

	expect_exit(r, EX_CONFIG);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, b.err);
	EXPECT_TRUE(has_old_contents(dir.audio()));
	EXPECT_EQ(dir.log(), std::vector<std::string>{}) << joined(dir.log());
}

INSTANTIATE_TEST_SUITE_P(, RefusesFault, testing::ValuesIn(bad_faults),
    row_name<BadFault>);

} // namespace
