#!/usr/bin/env bash
# Makes the test DOS's boot floppy: a 1.44 MB FAT12 image whose boot sector is boot.bin,
# the kernel in the reserved sectors behind it, and the given programs in the root
# directory. A test copies the image and adds its RUNLIST.TXT with mcopy.
#   make_floppy.sh IMAGE BOOT KERNEL KERNEL_SECTORS FILE...
set -eu
image=$1 boot=$2 kernel=$3 sectors=$4
shift 4
size=$(stat -c %s "$kernel")
if [ "$size" -gt $((sectors * 512)) ]; then
    echo "make_floppy.sh: the kernel ($size bytes) is larger than its $sectors sectors" >&2
    exit 1
fi
rm -f "$image.tmp"
mformat -i "$image.tmp" -C -f 1440 -R $((sectors + 1)) -B "$boot" -v TESTDOS ::
dd if="$kernel" of="$image.tmp" bs=512 seek=1 conv=notrunc status=none
mcopy -i "$image.tmp" -o "$@" ::
mv "$image.tmp" "$image"
