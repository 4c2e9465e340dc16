"""An independent Modbus slave for the tests: Debian's pymodbus serving RTU
frames over TCP on 127.0.0.1, on a free port.

usage: /usr/bin/python3 pymodbus_slave.py TABLES

TABLES is JSON: {"SLAVE_ID": {"co": [...], "di": [...], "hr": [...],
"ir": [...]}, ...}; each list holds the table's values from address 0 on
(a missing or empty list gives one zero). A request to a slave id that is
not listed gets no answer at all.

Prints "listening on 127.0.0.1:PORT" once it serves, then serves until it
is terminated.
"""

import asyncio
import json
import logging
import sys

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server import StartAsyncTcpServer


def table(values):
    return ModbusSequentialDataBlock(0, list(values) if values else [0])


def slave(tables):
    # zero_mode: register address N is entry N of the list, not N - 1.
    return ModbusSlaveContext(
        co=table(tables.get("co")),
        di=table(tables.get("di")),
        hr=table(tables.get("hr")),
        ir=table(tables.get("ir")),
        zero_mode=True,
    )


async def serve(units):
    slaves = {int(unit): slave(tables) for unit, tables in units.items()}
    context = ModbusServerContext(slaves=slaves, single=False)
    server = await StartAsyncTcpServer(
        context=context,
        address=("127.0.0.1", 0),
        framer=ModbusRtuFramer,
        defer_start=True,
        allow_reuse_address=True,
        ignore_missing_slaves=True,
    )
    serving = asyncio.create_task(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    print(f"listening on 127.0.0.1:{port}", flush=True)
    await serving


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    # The package sets up logging when it loads; its lines about exception
    # replies and closed connections are the tests' normal business.
    logging.getLogger().setLevel(logging.CRITICAL)
    asyncio.run(serve(json.loads(sys.argv[1])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
