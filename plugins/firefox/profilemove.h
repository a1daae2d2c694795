#pragma once

#include <QString>

#include <functional>

// The steps of a profile move, for tests that cut a move off at a chosen point (an injected
// failure, or a process stopped and killed there). Nothing in the program sets an observer.
namespace profilemove {

enum class Step {
    Entry,           // the copy between two drives is about to make `relativePath`
    Placed,          // the profile is complete and flushed in its new place, not yet named
    Switched,        // profiles.ini and installs.ini name the new place
    SourceRemoved    // the old folder is gone; only the move record is left
};

typedef std::function<void(Step step, const QString &relativePath)> Observer;
void setObserver(const Observer &observer);

} // namespace profilemove
