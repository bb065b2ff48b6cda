// SPDX-License-Identifier: MIT
/* The card's hardware-parameter algebra on its own: no card, no preload. */
#include "tables.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

/* Another: S32_LE only, RW only, 2 to 8 channels at 44.1 to 96 kHz. */
const struct hw_limits other = {
	1u << SNDRV_PCM_ACCESS_RW_INTERLEAVED,
	vcard_formats + 1,
	1,
	{ 2, 8 },
	{ 44100, 96000 },
	{ 64, 4096 },
	{ 2, 4 },
	{ 128, 16384 },
	SNDRV_PCM_INFO_BLOCK_TRANSFER,
};

void set_interval(struct snd_pcm_hw_params *p, int param, unsigned min,
    unsigned max, bool openmin = false, bool openmax = false)
{
	struct snd_interval *i = hw_params_interval(p, param);

	memset(i, 0, sizeof(*i));
	i->min = min;
	i->max = max;
	i->openmin = openmin;
	i->openmax = openmax;
}

TEST(Params, ProgramsStreamIsTakenAndWrittenBack)
{
	struct snd_pcm_hw_params p;

	stream_request(&p);
	struct hw_choice c;

	ASSERT_TRUE(params_choose(&vcard_hw, &p, &c));
	EXPECT_EQ(c.buffer_size, request_buffer_size);
	EXPECT_EQ(hw_params_value(&p, SNDRV_PCM_HW_PARAM_SAMPLE_BITS), 32u);
	EXPECT_EQ(hw_params_value(&p, SNDRV_PCM_HW_PARAM_FRAME_BITS), 64u);
	EXPECT_EQ(hw_params_value(&p, SNDRV_PCM_HW_PARAM_BUFFER_BYTES),
	    8 * request_buffer_size);
	/* 2048 frames at 48 kHz are 42666.7 us */
	EXPECT_EQ(hw_params_value(&p, SNDRV_PCM_HW_PARAM_BUFFER_TIME),
	    request_buffer_size * 1000000ull / request_rate);
	EXPECT_TRUE(hw_params_interval(&p, SNDRV_PCM_HW_PARAM_BUFFER_TIME)
		->openmin);
	EXPECT_EQ(p.rmask, 0u);
	EXPECT_EQ(p.info, vcard_hw.info);
	/* cmask: what the answer changed, not what was pinned already */
	EXPECT_TRUE(p.cmask & 1u << SNDRV_PCM_HW_PARAM_BUFFER_SIZE);
	EXPECT_TRUE(p.cmask & 1u << SNDRV_PCM_HW_PARAM_SAMPLE_BITS);
	EXPECT_FALSE(p.cmask & 1u << SNDRV_PCM_HW_PARAM_CHANNELS);
	EXPECT_FALSE(p.cmask & 1u << SNDRV_PCM_HW_PARAM_ACCESS);
}

/* Left open, the kernel's order within what the hardware has. */
TEST(Params, OpenRequestTakesTheHardwaresFirstChoices)
{
	struct snd_pcm_hw_params p;
	struct hw_choice c;

	hw_params_any(&p);
	ASSERT_TRUE(params_choose(&other, &p, &c));
	EXPECT_EQ(c.access, (unsigned)SNDRV_PCM_ACCESS_RW_INTERLEAVED);
	EXPECT_EQ(c.format, (unsigned)SNDRV_PCM_FORMAT_S32_LE);
	EXPECT_EQ(c.channels, 2u);
	EXPECT_EQ(c.rate, 44100u);
	EXPECT_EQ(c.period_size, 64u);
	EXPECT_EQ(c.periods, 4u);
	EXPECT_EQ(p.rate_num, 44100u);
	EXPECT_EQ(p.info, other.info);
}

/* The programs' request with the stream the limits below are worked out
 * for: 2 periods of 1024 stereo frames at 48 kHz. */
void worked_request(struct snd_pcm_hw_params *p)
{
	stream_request(p);
	hw_params_set_value(p, SNDRV_PCM_HW_PARAM_CHANNELS, 2);
	hw_params_set_value(p, SNDRV_PCM_HW_PARAM_RATE, 48000);
	hw_params_set_value(p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE, 1024);
	hw_params_set_value(p, SNDRV_PCM_HW_PARAM_PERIODS, 2);
}

/* Limits in bytes and microseconds bind the frame counts, open ends
 * excluded. */
TEST(Params, TimeAndByteLimitsBindFrames)
{
	struct snd_pcm_hw_params p;

	worked_request(&p);
	struct hw_choice c;

	/* 1024 frames at 48 kHz are 21333.3 us: inside (21333, 21334) */
	set_interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE, 0, UINT_MAX);
	set_interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_TIME, 21333, 21334, true,
	    true);
	ASSERT_TRUE(params_choose(&vcard_hw, &p, &c));
	EXPECT_EQ(c.period_size, 1024u);

	/* an open interval of frames holds only what lies inside */
	worked_request(&p);
	set_interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE, 1023, 1025, true,
	    true);
	ASSERT_TRUE(params_choose(&vcard_hw, &p, &c));
	EXPECT_EQ(c.period_size, 1024u);

	worked_request(&p);
	set_interval(&p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE, 2000, 2048, false,
	    true);
	EXPECT_FALSE(params_choose(&vcard_hw, &p, &c));

	/* ... and no whole frame count lasts exactly 21333 us */
	worked_request(&p);
	set_interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE, 0, UINT_MAX);
	set_interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_TIME, 21333, 21333);
	EXPECT_FALSE(params_choose(&vcard_hw, &p, &c));

	/* at most 50 ms of buffer leaves room for 2 periods of 1024 only */
	worked_request(&p);
	set_interval(&p, SNDRV_PCM_HW_PARAM_PERIODS, 0, UINT_MAX);
	set_interval(&p, SNDRV_PCM_HW_PARAM_BUFFER_TIME, 0, 50000);
	ASSERT_TRUE(params_choose(&vcard_hw, &p, &c));
	EXPECT_EQ(c.periods, 2u);

	/* 4096 bytes of period are 1024 frames of S16_LE stereo */
	worked_request(&p);
	hw_params_set_mask(&p, SNDRV_PCM_HW_PARAM_FORMAT,
	    SNDRV_PCM_FORMAT_S16_LE);
	set_interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE, 0, UINT_MAX);
	set_interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_BYTES, 4096, 4096);
	ASSERT_TRUE(params_choose(&vcard_hw, &p, &c));
	EXPECT_EQ(c.period_size, 1024u);
}

struct Refusal {
	const struct hw_limits *hw;
	struct refusal r;
};

/* The card's refusals, and two of what another piece of hardware lacks. */
std::vector<Refusal> refusals()
{
	std::vector<Refusal> rows;

	for (const struct refusal &r : vcard_refusals)
		rows.push_back({ &vcard_hw, r });
	rows.push_back({ &other,
	    { "rate_32k_elsewhere", SNDRV_PCM_HW_PARAM_RATE, 32000, 32000 } });
	rows.push_back({ &other,
	    /* bit 0, SNDRV_PCM_ACCESS_MMAP_INTERLEAVED */
	    { "mmap_elsewhere", SNDRV_PCM_HW_PARAM_ACCESS, 0x00000001u, 0 } });
	return rows;
}

void PrintTo(const Refusal &r, std::ostream *os)
{
	*os << r.r.name;
}

class ParamsRefused : public testing::TestWithParam<Refusal> {};

/* Refused, the request comes back as it went in. */
TEST_P(ParamsRefused, LeavesRequestAlone)
{
	const Refusal &r = GetParam();
	struct snd_pcm_hw_params p, before;
	struct hw_choice c;

	refused_request(&p, r.r);
	before = p;
	EXPECT_FALSE(params_choose(r.hw, &p, &c));
	/* p and before are byte copies of one request, so any byte written
	 * shows, padding included: the representation is what is compared. */
	// NOLINTNEXTLINE(bugprone-suspicious-memory-comparison,cert-exp42-c,cert-flp37-c)
	EXPECT_EQ(memcmp(&p, &before, sizeof(p)), 0);
}

INSTANTIATE_TEST_SUITE_P(, ParamsRefused, testing::ValuesIn(refusals()),
    [](const testing::TestParamInfo<Refusal> &info) {
	    return std::string(info.param.r.name);
    });

} // namespace
