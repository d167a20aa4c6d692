#pragma once

#include <string>

#include "engine/TransferProgress.h"

namespace skerro {

// Everything the progress window shows of a job's progress, decided without a widget: the window
// computes it at every queue change and only puts it on screen.
struct ProgressWindowState {
    // A progress bar: determinate with its value (0 to 1), or indeterminate and animating.
    struct Bar {
        bool determinate = false;
        double value = 0;
        friend bool operator==(const Bar&, const Bar&) = default;
    };

    std::string fileText;       // the current file, or the job's title while there is none
    std::string iconExtension;  // lower-cased extension of fileText; the icon follows it
    bool paused = false;
    std::string statusText;     // stage, "Paused" or the message; the label hides when it is empty
    bool bytesVisible = false;  // the "Data" block: only when there is a byte total
    Bar bytesBar;
    std::string bytesPercent;  // empty while indeterminate
    std::string bytesValue;    // "2 GB of 10 GB  ·  12 MB/s"
    Bar filesBar;
    std::string filesPercent;
    std::string filesValue;     // "3 of 10  ·  2 files/s"
    std::string leftText;       // files left, skipped, errors; a single blank when there is nothing
    std::string remainingText;  // "Paused", the time left, or a single blank
    std::string fromText;       // the source folder, or "–"
    std::string toText;         // the destination folder, or "–"
    std::string pauseTitle;     // "Resume" while the control is paused, else "Pause"

    // Paused as the window shows it: the phase says so, or else the control does.
    static bool isPaused(const TransferProgress& progress, bool controlPaused);

    // `filesPerSecond` is the rate the window sampled for this update (FileRateSampler).
    static ProgressWindowState make(const std::string& title, const TransferProgress& progress, bool controlPaused,
                                    double filesPerSecond);

    friend bool operator==(const ProgressWindowState&, const ProgressWindowState&) = default;
};

// The extension of the last component of a file text, lower-cased: "gz" for "Archive.TAR.GZ",
// nothing for ".bashrc", "name." or a name without a dot.
std::string lowercasedPathExtension(const std::string& fileText);

}  // namespace skerro
