"""The Python I2C modules, unmodified, on bus N: an LM75 at 0x48 measuring 25.5 degrees, a 24C02
at 0x50 and nothing at 0x21. Run by /usr/bin/python3, which alone sees Debian's modules, as
clients.py N; it prints what it read, says every result that is wrong, and exits 1 when there
was one."""
import errno
import sys
import threading
import time

import smbus
import smbus2
from periphery import I2C, I2CError

SENSOR, EEPROM, ABSENT = 0x48, 0x50, 0x21
# The data sheet's format: 9 bits of two's complement, 0.5 degrees a step, in the top of two
# bytes sent MSB first. 25.5 degrees is 51 = 0x033 steps: 0x033 << 7 = 0x1980.
TEMPERATURE_BYTES = [0x19, 0x80]
# An SMBus word is its low byte first on the wire: the first byte sent is the low one.
TEMPERATURE_WORD = 0x8019
# The limits at power-up: 75 degrees (150 = 0x096 steps, 0x4b00) and 80 (160 = 0x0a0, 0x5000).
HYSTERESIS_WORD = 0x004B
OVER_TEMPERATURE_WORD = 0x0050
# One page of the EEPROM (8 bytes at a multiple of 8), bytes that show a shift or a swap.
PAGE_AT = 0x10
PAGE = [0xA5, 0x5A, 0x00, 0xFF, 0x01, 0x80, 0x7E, 0x42]

wrong = []


def hex_of(value):
    if isinstance(value, int):
        return f"0x{value:02x}"
    return "[" + ", ".join(hex_of(v) for v in value) + "]"


def check(what, got, expected):
    print(f"{what}: {hex_of(got)}")
    if got != expected:
        wrong.append(f"{what}: got {hex_of(got)}, expected {hex_of(expected)}")


def check_error(what, call, expected_errno, error_type=OSError):
    try:
        got = call()
    except error_type as error:
        print(f"{what}: {error}")
        if error.errno != expected_errno:
            wrong.append(f"{what}: errno {error.errno}, expected {expected_errno}")
        return
    wrong.append(f"{what}: returned {got!r}, expected errno {expected_errno}")


def smbus2_cases(bus_number):
    with smbus2.SMBus(bus_number) as bus:
        check("smbus2 read_i2c_block_data", bus.read_i2c_block_data(SENSOR, 0, 2),
              TEMPERATURE_BYTES)
        check("smbus2 read_word_data", bus.read_word_data(SENSOR, 0), TEMPERATURE_WORD)
        bus.i2c_rdwr(smbus2.i2c_msg.write(EEPROM, [PAGE_AT] + PAGE))
        # The chip answers no address while it writes the page: it is polled, as its data
        # sheet says, until it takes one again.
        deadline = time.monotonic() + 5
        while True:
            point = smbus2.i2c_msg.write(EEPROM, [PAGE_AT])
            page = smbus2.i2c_msg.read(EEPROM, len(PAGE))
            try:
                bus.i2c_rdwr(point, page)
                break
            except OSError as error:
                if error.errno != errno.ENXIO or time.monotonic() > deadline:
                    raise
                time.sleep(0.001)
        check("smbus2 i2c_rdwr page read back", list(page), PAGE)
        check_error("smbus2 read_byte of an absent address", lambda: bus.read_byte(ABSENT),
                    errno.ENXIO)


def smbus_cases(bus_number):
    bus = smbus.SMBus(bus_number)
    try:
        check("smbus read_word_data", bus.read_word_data(SENSOR, 0), TEMPERATURE_WORD)
        check("smbus read_i2c_block_data", bus.read_i2c_block_data(SENSOR, 0, 2),
              TEMPERATURE_BYTES)
        check("smbus read_i2c_block_data of the page smbus2 wrote",
              bus.read_i2c_block_data(EEPROM, PAGE_AT, len(PAGE)), PAGE)
        check_error("smbus read_byte of an absent address", lambda: bus.read_byte(ABSENT),
                    errno.ENXIO)
    finally:
        bus.close()


def periphery_cases(bus_number):
    i2c = I2C(f"/dev/i2c-{bus_number}")
    try:
        messages = [I2C.Message([0]), I2C.Message([0, 0], read=True)]
        i2c.transfer(SENSOR, messages)
        check("periphery transfer", list(messages[1].data), TEMPERATURE_BYTES)
        check_error("periphery transfer to an absent address",
                    lambda: i2c.transfer(ABSENT, [I2C.Message([0], read=True)]), errno.ENXIO,
                    I2CError)
    finally:
        i2c.close()


# What each thread reads, with what it must get: registers of one address on a shared bus object
# (smbus2 keeps one address per object), different chips on objects of their own, so that a
# reply handed to the wrong caller shows.
SHARED_READS = [
    (SENSOR, 0, TEMPERATURE_WORD),
    (SENSOR, 2, HYSTERESIS_WORD),
    (SENSOR, 3, OVER_TEMPERATURE_WORD),
    (SENSOR, 0, TEMPERATURE_WORD),
]
OWN_READS = [
    (SENSOR, 0, TEMPERATURE_WORD),
    (SENSOR, 2, HYSTERESIS_WORD),
    (EEPROM, PAGE_AT, PAGE[0] | PAGE[1] << 8),
    (EEPROM, PAGE_AT + 4, PAGE[4] | PAGE[5] << 8),
]
READS_EACH = 50


def thread_cases(bus_number):
    for name, shared in (("one shared SMBus", True), ("an SMBus each", False)):
        reads = SHARED_READS if shared else OWN_READS
        common = smbus2.SMBus(bus_number) if shared else None
        start = threading.Barrier(len(reads))
        results = [[] for _ in reads]

        def run(index, address, register):
            bus = common or smbus2.SMBus(bus_number)
            start.wait()
            try:
                for _ in range(READS_EACH):
                    results[index].append(bus.read_word_data(address, register))
            except OSError as error:
                results[index].append(error)
            finally:
                if not shared:
                    bus.close()

        threads = [threading.Thread(target=run, args=(i, a, r)) for i, (a, r, _) in
                   enumerate(reads)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if common:
            common.close()
        for (address, register, expected), got in zip(reads, results):
            bad = [value for value in got if value != expected]
            what = f"threads on {name}: 0x{address:02x} register {register}"
            print(f"{what}: {len(got) - len(bad)} of {READS_EACH} right")
            if len(got) != READS_EACH or bad:
                wrong.append(f"{what}: {len(got)} results, wrong ones {bad[:5]!r}, "
                             f"expected {READS_EACH} of 0x{expected:04x}")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: clients.py N")
    bus_number = int(sys.argv[1])
    for cases in (smbus2_cases, smbus_cases, periphery_cases, thread_cases):
        try:
            cases(bus_number)
        except Exception as error:  # one module's surprise never hides the others' results
            wrong.append(f"{cases.__name__}: {type(error).__name__}: {error}")
    for line in wrong:
        print(f"wrong: {line}")
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
