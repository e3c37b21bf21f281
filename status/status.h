// How our programs end: the one table of exit statuses the helper programs share, and the one
// reading of a cartridge's judgement as a status, for a dump and a read from the reader alike;
// apart from them, tavo's own statuses.
#pragma once

#include "rom.h"

// tavo's own statuses, which its users and scripts rely on: not the helper programs' table below,
// where 2, 3 and 4 mean other things. tavo ends with 0 for an image written whole, and with the
// number of characters of the failure banner when no reader is found.
constexpr int kTavoReadFailed = 2;    // a chunk could not be read; no image written
constexpr int kTavoWriteFailed = 3;   // the image could not be written
constexpr int kTavoReaderBusy = 4;    // another program kept the reader, or it could not be locked

// How a helper program ends. Each uses the rows that apply to it.
enum class ExitStatus : int {
    Done = 0,          // done and verified
    NotVerified = 1,   // done, but the result does not verify (checksum, read-back)
    Usage = 2,         // a bad command line, or an output exists without --force; nothing done
    Unusable = 3,      // the cartridge or dump cannot be used (no header, no battery RAM, ...)
    Banked = 4,        // a chip shows the ROM only part at a time; nothing written
    Reader = 5,        // no reader, another program holds it, or it failed before anything was done
    File = 6,          // a file could not be written (or a restore's input read); nothing sent
    // Stopped by an interrupt, once what was under way was finished (a restore, read back). Kept
    // apart from 128-159, which a shell shows for a process a signal ended before any of that.
    Interrupted = 7,
};

constexpr int status_code(ExitStatus status)
{
    return int(status);
}

// Whether a run that has come to status goes on to write its files: only a done one, verified
// or not. Any other ends it with nothing written: the reader lost, a cartridge unusable or
// banked, a file in the way, an interrupt.
constexpr bool status_writes(ExitStatus status)
{
    return status == ExitStatus::Done || status == ExitStatus::NotVerified;
}

// The status a judged cartridge ends with: no usable header, or one banked, refused; bytes whose
// reads (or dumps) never settled do not verify, whatever else vouches; a known-good dump is
// proof whatever its checksum says; otherwise the checksum decides.
constexpr ExitStatus verdict_status(DumpVerdict verdict, bool unsettled, bool known_good)
{
    switch (verdict) {
    case DumpVerdict::NotADump:
        return ExitStatus::Unusable;
    case DumpVerdict::Banked:
        return ExitStatus::Banked;
    case DumpVerdict::Verified:
    case DumpVerdict::ChecksumMismatch:
    case DumpVerdict::SizeInDoubt:
        break;
    }
    if (unsettled)
        return ExitStatus::NotVerified;
    return known_good || verdict == DumpVerdict::Verified ? ExitStatus::Done : ExitStatus::NotVerified;
}

// The status a game file checked ends with, as a dump's verdict gives it: one that is no game to
// judge (unreadable, no header) is unusable; a known-good dump is proof; otherwise the checksum
// decides. A run over several ends with the gravest of theirs, the highest.
constexpr ExitStatus game_file_status(bool judged, bool checksum_fits, bool known_good)
{
    if (!judged)
        return ExitStatus::Unusable;
    return verdict_status(checksum_fits ? DumpVerdict::Verified : DumpVerdict::ChecksumMismatch, false, known_good);
}
