/*
 * Out-of-line throwers for the library's error values, kept cold and non-inlined so that each call
 * site stays a single call. Every function builds an Error or a Panic and throws it, and none
 * returns. Shape refusals take a separate path: their text comes from shape_error_message, and
 * they are thrown as an ordinary Value error.
 */
#include "core/errors.hpp"

namespace tessary {

void throw_error(ErrorKind kind, std::string message) { throw Error(kind, std::move(message)); }
void throw_value_error(std::string message) { throw Error(ErrorKind::Value, std::move(message)); }
void throw_type_error(std::string message) { throw Error(ErrorKind::Type, std::move(message)); }
void throw_index_error(std::string message) { throw Error(ErrorKind::Index, std::move(message)); }
// Memory errors carry an empty message and set no_args, so they are raised with no argument at
// all.
void throw_memory_error() { throw Error(ErrorKind::Memory, "", true); }
void throw_panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

std::string shape_error_message(ShapeErrorKind kind) {
    // These defaults are the Unsupported text, so any kind that matches no case still yields a
    // complete message.
    const char* name = "Unsupported";
    const char* text = "unsupported operation";
    switch (kind) {
        case ShapeErrorKind::IncompatibleShape: name = "IncompatibleShape"; text = "incompatible shapes"; break;
        case ShapeErrorKind::IncompatibleLayout: name = "IncompatibleLayout"; text = "incompatible memory layout"; break;
        case ShapeErrorKind::RangeLimited: name = "RangeLimited"; text = "the shape does not fit in type limits"; break;
        case ShapeErrorKind::OutOfBounds: name = "OutOfBounds"; text = "out of bounds indexing"; break;
        case ShapeErrorKind::Unsupported: break;
        case ShapeErrorKind::Overflow: name = "Overflow"; text = "arithmetic overflow"; break;
    }
    // For example, IncompatibleShape gives "ShapeError/IncompatibleShape: incompatible shapes".
    return std::string("ShapeError/") + name + ": " + text;
}

// Every shape kind is raised as ErrorKind::Value, so only the message tells the kinds apart.
void throw_shape_error(ShapeErrorKind kind) { throw Error(ErrorKind::Value, shape_error_message(kind)); }

}  // namespace tessary
