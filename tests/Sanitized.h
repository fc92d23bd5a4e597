#ifndef XMLNODES_TESTS_SANITIZED_H
#define XMLNODES_TESTS_SANITIZED_H

// Whether this test program is built with a sanitizer, whose runtime needs
// file descriptors and far more address space of its own than a plain build.
namespace testbuild
{

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

} // namespace testbuild

#endif
