// The shared sample buffers' allocation, with which every output path starts.
#pragma once

// Allocates wartemal (length zeros) and buff_L (length * buff_parts) and the
// mixer's block. Returns 0, or -1 when memory is short: then the previous
// buffers stay and the caller's output path does not start. Only while no
// output thread runs.
int create_buffers(const int length);
