// config/parser_instance.h - the one configuration parser of the process.
//
// Its lock is held only around the test of the pointer and the creation,
// never while the parser is used or destroyed.
#ifndef TALVIK_CONFIG_PARSER_INSTANCE_H_
#define TALVIK_CONFIG_PARSER_INSTANCE_H_

namespace talvik {

class ConfigDbParser;

// The parser, created on first use.  The pointer stays valid until
// releaseParser; callers hold no reference of their own.  Throws
// GWCmnException when it cannot be created.
ConfigDbParser* getParser();

// The release at the end of the plug-in's life: the parser is obtained with
// getParser (so made when it never existed), then the pointer is taken and
// cleared under the lock and the plug-in's reference dropped outside it,
// which destroys the parser (and, by reference count, its tasks).
// Afterwards getParser creates a new parser.
void releaseParser();

}  // namespace talvik

#endif  // TALVIK_CONFIG_PARSER_INSTANCE_H_
