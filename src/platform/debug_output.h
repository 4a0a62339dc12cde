// platform/debug_output.h - the sink of the toolkit trace: the process's
// standard error stream, written as UTF-8.  Tests may divert it.
#ifndef TALVIK_PLATFORM_DEBUG_OUTPUT_H_
#define TALVIK_PLATFORM_DEBUG_OUTPUT_H_

namespace talvik::platform {

void writeDebugOutput(const char16_t* text);

// Replaces the sink (null restores standard error).  The sink receives each
// text exactly as given to writeDebugOutput.  Not synchronised with writers:
// set it before tracing starts.
using DebugOutputSink = void (*)(const char16_t* text, void* context);
void setDebugOutputSink(DebugOutputSink sink, void* context);

}  // namespace talvik::platform

#endif  // TALVIK_PLATFORM_DEBUG_OUTPUT_H_
