#ifndef VELQUIN_MODULESIMULATORPROCESS_H
#define VELQUIN_MODULESIMULATORPROCESS_H

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

// The module simulator (tools/module_simulator) as a child process on a port
// of its own choosing, ended when the object goes.
class ModuleSimulatorProcess
{
public:
    // The simulator's options after --port, for example {"--mode", "binary"}.
    explicit ModuleSimulatorProcess(const std::vector<std::string>& options);
    ~ModuleSimulatorProcess();

    ModuleSimulatorProcess(const ModuleSimulatorProcess&) = delete;
    ModuleSimulatorProcess& operator=(const ModuleSimulatorProcess&) = delete;

    // 0 when the simulator did not start.
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    FILE* m_output = NULL;
};

#endif
