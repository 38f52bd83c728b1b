#!/usr/bin/env bash
# TRELLMOD.COM in DOSBox against DOSBox's own modems on COM1 and COM2: the usage lines on the
# screen, Q, a refused port argument, success on COM1 and on COM2, Esc during a reset cycle,
# and the vector, UART registers and 8259 mask before and after each run.
. "$(dirname "$0")/support/dosbox.sh"
dos_setup

port1=$(free_tcp_port)
port2=$(free_tcp_port)
dos_run "modem listenport:$port1" "modem listenport:$port2" <<DOS
PORTCHK PORTS.TXT start
TRELLMOD > USAGE.OUT
$(dos_exit_zero usage)
SCRDUMP USAGE.SCR
CLS
KEYS q
TRELLMOD 1 > QUIT.OUT
$(dos_exit_zero quit)
PORTCHK PORTS.TXT quit
KEYS Y
TRELLMOD 9 > NINE.OUT
$(dos_exit_zero nine)
PORTCHK PORTS.TXT nine
KEYS Y
TRELLMOD 1 > RUN1.OUT
$(dos_exit_zero com1)
PORTCHK PORTS.TXT com1
KEYS Y ESC
TRELLMOD 1 > ESC.OUT
$(dos_exit_zero esc)
PORTCHK PORTS.TXT esc
POKE 2FC=08 21=E8
PORTCHK PORTS.TXT com2-before
KEYS Y
TRELLMOD 2 > RUN2.OUT
$(dos_exit_zero com2)
PORTCHK PORTS.TXT com2
POKE 21=F8
DOS
DOS_KEEP=1
