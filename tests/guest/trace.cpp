// SPDX-License-Identifier: MIT
#include "trace.h"

#include <stdio.h>

// Turns a case's files into text and answers questions about the strace output in it by plain
// substring search, one trace line at a time. slurp loads a file, lines_of splits it, and
// line_with finds the next line that holds a call and a result; the probes of the suspend and the
// prepares build on these. Nothing is kept between calls, so each probe splits the trace again.
bool slurp(const std::string &path, std::string &text)
{
	FILE *file = fopen(path.c_str(), "rb");
	char chunk[4096];
	size_t n;
	bool whole;

	text.clear();
	if (file == NULL)
		return false;
	do {
		n = fread(chunk, 1, sizeof(chunk), file);
		text.append(chunk, n);
	} while (n == sizeof(chunk));
	whole = ferror(file) == 0;
	fclose(file);
	return whole;
}

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	size_t start = 0, end;

	while ((end = text.find('\n', start)) != std::string::npos) {
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	if (start < text.size())
		lines.push_back(text.substr(start));
	return lines;
}

bool decimal(const std::string &text, unsigned long long most,
    unsigned long long &n)
{
	size_t end = text.size();

	if (end > 0 && text[end - 1] == '\n')
		end--;
	if (end == 0 || end > 20)
		return false;
	n = 0;
	for (size_t i = 0; i < end; i++) {
		// A character below '0' wraps to a huge unsigned value, so the one test against 9 refuses
		// it too.
		unsigned digit = (unsigned char)text[i] - '0';
		if (digit > 9 || n > (most - digit) / 10)
			return false;
		n = n * 10 + digit;
	}
	return true;
}

size_t times_in(const std::string &text, const char *needle)
{
	size_t n = 0;

	// The search resumes one character on, so overlapping matches count: "aa" is in "aaa" twice.
	for (size_t i = text.find(needle); i != std::string::npos;
	    i = text.find(needle, i + 1))
		n++;
	return n;
}

size_t line_with(const std::vector<std::string> &lines, size_t from,
    const char *call, const char *result)
{
	for (size_t i = from; i < lines.size(); i++) {
		if (lines[i].find(call) != std::string::npos &&
		    lines[i].find(result) != std::string::npos)
			return i;
	}
	return lines.size();
}

bool traced_with(const std::string &trace, const char *call, const char *result)
{
	std::vector<std::string> lines = lines_of(trace);

	return line_with(lines, 0, call, result) < lines.size();
}

bool met_suspend(const std::string &trace)
{
	return trace.find("ESTRPIPE") != std::string::npos ||
	    traced_with(trace, "SNDRV_PCM_IOCTL_DRAIN", "= -1 EBADFD");
}

std::string calls_since_suspend(const std::string &trace)
{
	static const char prefix[] = "SNDRV_PCM_IOCTL_";
	std::string calls;
	bool met = false;

	for (const std::string &line : lines_of(trace)) {
		size_t call = line.find(prefix), result = line.rfind(") = ");
		if (call == std::string::npos || result == std::string::npos)
			continue;
		// The failing call's own line is tested first, so it opens the list.
		met = met || met_suspend(line);
		if (!met)
			continue;
		call += sizeof(prefix) - 1;
		std::string name = line.substr(call,
		    line.find(',', call) - call);
		std::string answer = line.substr(result + 4);
		// The cut drops strace's explanation: a WRITEI_FRAMES call that ends ") = -1 ESTRPIPE
		// (...)" is listed as "WRITEI_FRAMES -1 ESTRPIPE".
		calls += (calls.empty() ? "" : ", ") + name + " " +
		    answer.substr(0, answer.find(" ("));
	}
	return calls;
}

/* The write held back is the one after the first write, which moved every
 * frame, and found the stream SUSPENDED. */
bool suspended_before_silence(const std::string &trace)
{
	static const char write[] = "SNDRV_PCM_IOCTL_WRITEI_FRAMES";
	std::vector<std::string> lines = lines_of(trace);
	size_t data = line_with(lines, 0, write, "");
	size_t held = line_with(lines, 0, write, "(DELAYED)");

	// A search that finds nothing gives the number of lines, so with no second write the two
	// results compare equal; held < lines.size() rules that out.
	return data < lines.size() &&
	    lines[data].find(") = 0") != std::string::npos &&
	    held == line_with(lines, data + 1, write, "") &&
	    held < lines.size() &&
	    lines[held].find("= -1 ESTRPIPE") != std::string::npos;
}

size_t prepares_in(const std::string &trace)
{
	std::vector<std::string> lines = lines_of(trace);
	size_t prepares = 0;

	for (size_t i = line_with(lines, 0, "SNDRV_PCM_IOCTL_PREPARE", "= 0");
	    i < lines.size();
	    i = line_with(lines, i + 1, "SNDRV_PCM_IOCTL_PREPARE", "= 0"))
		prepares++;
	return prepares;
}
