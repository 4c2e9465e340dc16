#ifndef VELQUIN_TESTSUPPORT_H
#define VELQUIN_TESTSUPPORT_H

#include "common.h"
#include "TempWorkDir.h"

#include <deque>
#include <string>
#include <vector>

// Replaces config.xml by a complete template without widgets, for tests of
// the panel's life that do not care what it shows. Returns true.
bool UseEmptyLayout(const TempWorkDir& dir);

// Records every message box while it lives and answers each from a queue of
// answers (wxOK once the queue is empty).
class MessageBoxRecorder
{
public:
    struct Box
    {
        wxString caption;
        wxString message;
        long style;
    };

    MessageBoxRecorder();
    ~MessageBoxRecorder();

    void Answer(int answer) { m_answers.push_back(answer); }
    const std::vector<Box>& Boxes() const { return m_boxes; }
    std::string Describe() const;

private:
    std::vector<Box> m_boxes;
    std::deque<int> m_answers;
};

// Runs the toolkit's pending events until the predicate holds or the time
// runs out; returns the predicate's last answer.
template <typename Predicate>
bool PumpEventsUntil(Predicate predicate, int timeoutMs);
void PumpEvents(int milliseconds);

#include "TestSupportPump.h"

#endif
