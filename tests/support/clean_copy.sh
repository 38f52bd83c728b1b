# A clean copy of the source tree, as a user's clone or a packager's unpacked release has it.
# Sourced, it defines:
#   clean_copy DEST   copies into DEST (made when missing) the tree's files as git would check
#                     them out, with new files that are not ignored, and no build folders;
#                     outside a git checkout, everything but build*/ and dist/
clean_copy() {
    local dest=$1
    mkdir -p "$dest" || return 1
    if git -C "$TRELLMOD_SOURCE_DIR" rev-parse --git-dir >/dev/null 2>&1; then
        (cd "$TRELLMOD_SOURCE_DIR" &&
            git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
                xargs -0 cp --parents -t "$dest")
    else
        tar -C "$TRELLMOD_SOURCE_DIR" --exclude='./build*' --exclude=./dist -cf - . | tar -C "$dest" -xf -
    fi
}
