#ifndef QUORVEL_STDERR_CAPTURE_H
#define QUORVEL_STDERR_CAPTURE_H

#include <cstdio>
#include <string>
#include <unistd.h>

// Sends the standard error stream into a temporary file while alive, so that a
// test can read exactly the lines the library wrote there.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_savedStderr = dup(STDERR_FILENO);
        if (m_file != nullptr)
            dup2(fileno(m_file), STDERR_FILENO);
    }

    ~StderrCapture()
    {
        Restore();
        if (m_file != nullptr)
            std::fclose(m_file);
    }

    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Puts the stream back and returns everything written meanwhile.
    std::string Finish()
    {
        Restore();
        std::string text;
        if (m_file == nullptr)
            return text;
        std::rewind(m_file);
        char chunk[256];
        size_t count;
        while ((count = std::fread(chunk, 1, sizeof chunk, m_file)) > 0)
            text.append(chunk, count);
        std::fclose(m_file);
        m_file = nullptr;
        return text;
    }

private:
    void Restore()
    {
        if (m_savedStderr < 0)
            return;
        std::fflush(stderr);
        dup2(m_savedStderr, STDERR_FILENO);
        close(m_savedStderr);
        m_savedStderr = -1;
    }

    std::FILE* m_file = nullptr;
    int m_savedStderr = -1;
};

#endif
