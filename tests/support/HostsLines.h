#pragma once

// Lines of a hosts file that the C library reads in its own way: a comment, an IPv6 line before
// an IPv4 one, an address without a name, two lines for one address, blanks and tabs, a comment
// glued to the address, a mapped and a zero-padded address, a CR and a link-local address. The
// unit test reads them with HostsFile; the net test holds them against getnameinfo.
constexpr const char kHostsLines[] = "# 127.0.0.20 commented\n"
                                     "::1 six-loopback\n"
                                     "127.0.0.1 localhost\n"
                                     "127.0.0.21\n"
                                     "127.0.0.22 first-of-two alias\n"
                                     "127.0.0.22 second-of-two\n"
                                     "  \t127.0.0.23\tindented # comment\n"
                                     "127.0.0.24#glued\n"
                                     "::ffff:127.0.0.25 mapped\n"
                                     "127.000.0.26 zeros\n"
                                     "127.0.0.27 trailing-blank \r\n"
                                     "fe80::1 six-only\n";
