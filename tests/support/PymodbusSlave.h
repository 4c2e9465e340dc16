#ifndef VELQUIN_PYMODBUSSLAVE_H
#define VELQUIN_PYMODBUSSLAVE_H

// The independent Modbus slave: pymodbus_slave.py under the system's Python,
// which sees Debian's pymodbus. Nothing is installed here: the packages come
// from the setup script's list.

#include "SimulatorProcess.h"

#include <string>

class PymodbusSlave : public SimulatorProcess
{
public:
    // tables: the slaves' tables as the script's JSON argument. Python may
    // take a while to start on a busy machine.
    explicit PymodbusSlave(const std::string& tables)
        : SimulatorProcess({"/usr/bin/python3", VELQUIN_PYMODBUS_SLAVE, tables}, 30000)
    {
    }

    bool Running() const { return Port() > 0; }
};

#endif
