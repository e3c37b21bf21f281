// What a helper program's library said through the voice a test gave it, kept apart by kind, so
// that a test can hold the library to printing nothing itself.
#pragma once

#include "volume.h"

#include <string>
#include <vector>

struct VoiceRecord {
    std::vector<std::string> lines;
    std::vector<std::string> problems;   // "words (outcome)", as the console would show them
    int progress_draws = 0;

    // A voice that keeps what it is told here; the record must outlive it.
    Voice voice()
    {
        return {
            .line = [this](const std::string& line) { lines.push_back(line); },
            .problem =
                [this](const std::string& words, const char* outcome) {
                    problems.push_back(outcome && *outcome ? words + " (" + outcome + ")" : words);
                },
            .progress = [this](const std::string&) { ++progress_draws; },
        };
    }
};
