// Joining a directory and a file name into a path of at most 45 characters.
#pragma once

#include "text/bounded_string.h"

void make_path(String45& path, StrView directory, StrView file_name);
