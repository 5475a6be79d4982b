#pragma once
// /proc/PID/maps of the practice target run by Wine 8 (the Windows build, x86-64), captured
// as the kernel wrote it; only the game's folder is renamed. Wine maps the game's sections
// that are not page-aligned in its file into anonymous memory, its built-in DLLs from their
// files, its .nls tables and the shared user data (tmpmap-...) as shared views with the
// reserved ranges after them, and its own Linux side (the wine64 loader, ntdll.so, the C
// library, locale files) where the kernel puts it.

inline constexpr const char* kWineMaps =
    R"(00010000-00012000 r--s 00000000 fe:00 1066569                            /usr/share/wine/nls/l_intl.nls
00012000-00020000 ---p 00000000 00:00 0 
00020000-00022000 ---p 00000000 00:00 0 
00022000-00320000 rw-p 00000000 00:00 0 
00320000-00331000 r--s 00000000 fe:00 14885019                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/apisetschema.dll
00331000-00340000 ---p 00000000 00:00 0 
00340000-00350000 rw-p 00000000 00:00 0 
00350000-00740000 ---p 00000000 00:00 0 
00740000-007ec000 r--s 00000000 fe:00 1066570                            /usr/share/wine/nls/locale.nls
007ec000-007f0000 ---p 00000000 00:00 0 
007f0000-00801000 r--s 00000000 fe:00 1066521                            /usr/share/wine/nls/c_1252.nls
00801000-00810000 ---p 00000000 00:00 0 
00810000-00821000 r--s 00000000 fe:00 1066545                            /usr/share/wine/nls/c_437.nls
00821000-00830000 ---p 00000000 00:00 0 
00830000-00930000 rw-p 00000000 00:00 0 
00930000-00c69000 r--s 00000000 fe:00 1066576                            /usr/share/wine/nls/sortdefault.nls
00c69000-00c70000 ---p 00000000 00:00 0 
00c70000-00c7f000 r--s 00000000 fe:00 1066572                            /usr/share/wine/nls/normnfc.nls
00c7f000-00c80000 ---p 00000000 00:00 0 
00c80000-00ca0000 rw-p 00000000 00:00 0 
00ca0000-01080000 ---p 00000000 00:00 0 
01080000-01091000 r--s 00000000 fe:00 1066529                            /usr/share/wine/nls/c_20127.nls
01091000-65e00000 ---p 00000000 00:00 0 
65e00000-67e00000 rw-p 00000000 00:00 0 
67e00000-67fe0000 ---p 00000000 00:00 0 
67fe0000-68000000 rw-p 00000000 00:00 0 
7b000000-7b001000 r--p 00000000 fe:00 14885257                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernelbase.dll
7b001000-7b086000 r-xp 00001000 fe:00 14885257                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernelbase.dll
7b086000-7b08a000 rw-p 00086000 fe:00 14885257                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernelbase.dll
7b08a000-7b0ab000 r--p 0008a000 fe:00 14885257                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernelbase.dll
7b0ab000-7b0ae000 rw-p 00000000 00:00 0 
7b0ae000-7b0d3000 r--p 000ab000 fe:00 14885257                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernelbase.dll
7b0d3000-7b296000 rw-p 000d0000 fe:00 14885257                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernelbase.dll
7b296000-7b5e5000 r--p 00293000 fe:00 14885257                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernelbase.dll
7b600000-7b601000 r--p 00000000 fe:00 14885256                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll
7b601000-7b630000 r-xp 00001000 fe:00 14885256                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll
7b630000-7b633000 rw-p 00030000 fe:00 14885256                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll
7b633000-7b63b000 r--p 00033000 fe:00 14885256                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll
7b63b000-7b63c000 rw-p 00000000 00:00 0 
7b63c000-7b64a000 r--p 0003b000 fe:00 14885256                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll
7b64a000-7b65c000 rw-p 00049000 fe:00 14885256                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll
7b65c000-7b795000 r--p 0005b000 fe:00 14885256                           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll
7d000000-7d001000 r--p 00000000 fe:00 1066578                            /usr/lib/wine/wine64
7d001000-7d002000 r-xp 00001000 fe:00 1066578                            /usr/lib/wine/wine64
7d002000-7d003000 r--p 00002000 fe:00 1066578                            /usr/lib/wine/wine64
7d003000-7d004000 r--p 00002000 fe:00 1066578                            /usr/lib/wine/wine64
7d004000-7d005000 rw-p 00003000 fe:00 1066578                            /usr/lib/wine/wine64
7ff00000-7ffe0000 ---p 00000000 00:00 0 
7ffe0000-7ffe1000 r--s 00000000 fe:00 10952993                           /tmp/wine-RgRtpk/server-fe00-a720c7/tmpmap-217f579b (deleted)
7ffe1000-7ffe2000 rw-p 00000000 00:00 0 
7ffe2000-7fff0000 ---p 00000000 00:00 0 
91bf0000-91c11000 rw-p 00000000 00:00 0                                  [heap]
140000000-140001000 r--p 00000000 fe:00 5318555                          /home/player/Games/Path of Exile 2/PathOfExile.exe
140001000-140103000 r-xp 00000000 00:00 0 
140103000-140108000 rw-p 00000000 00:00 0 
140108000-14015e000 r--p 00000000 00:00 0 
14015e000-144d62000 rw-p 00000000 00:00 0 
144d62000-144d63000 rw-p 0015c000 fe:00 5318555                          /home/player/Games/Path of Exile 2/PathOfExile.exe
144d63000-144d64000 rw-p 00000000 00:00 0 
144d64000-144dac000 r--p 00000000 00:00 0 
144dac000-144daf000 r--p 001a1000 fe:00 5318555                          /home/player/Games/Path of Exile 2/PathOfExile.exe
144daf000-144dc2000 r--p 00000000 00:00 0 
170000000-170001000 r--p 00000000 fe:00 14885395                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll
170001000-170069000 r-xp 00001000 fe:00 14885395                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll
170069000-17006c000 rw-p 00069000 fe:00 14885395                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll
17006c000-170086000 r--p 0006c000 fe:00 14885395                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll
170086000-17008a000 rw-p 00000000 00:00 0 
17008a000-17009d000 r--p 00086000 fe:00 14885395                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll
17009d000-17009f000 rw-p 00099000 fe:00 14885395                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll
17009f000-170361000 r--p 0009b000 fe:00 14885395                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll
228280000-228281000 r--p 00000000 fe:00 14885362                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msvcrt.dll
228281000-2282ec000 r-xp 00001000 fe:00 14885362                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msvcrt.dll
2282ec000-2282f0000 rw-p 0006c000 fe:00 14885362                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msvcrt.dll
2282f0000-228306000 r--p 00070000 fe:00 14885362                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msvcrt.dll
228306000-228308000 rw-p 00000000 00:00 0 
228308000-228316000 r--p 00086000 fe:00 14885362                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msvcrt.dll
228316000-228319000 rw-p 00094000 fe:00 14885362                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msvcrt.dll
228319000-2285b7000 r--p 00097000 fe:00 14885362                         /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/msvcrt.dll
7ff2e0ab9000-7ff2e0db9000 rw-p 00000000 00:00 0 
7ff2e0db9000-7ff2e0dba000 r--p 00000000 fe:00 14884984                   /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/libwine.so.1.0
7ff2e0dba000-7ff2e0dbb000 r-xp 00001000 fe:00 14884984                   /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/libwine.so.1.0
7ff2e0dbb000-7ff2e0dbc000 r--p 00002000 fe:00 14884984                   /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/libwine.so.1.0
7ff2e0dbc000-7ff2e0dbd000 r--p 00002000 fe:00 14884984                   /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/libwine.so.1.0
7ff2e0dbd000-7ff2e0dbe000 rw-p 00003000 fe:00 14884984                   /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/libwine.so.1.0
7ff2e0dbe000-7ff2e0ebe000 rw-p 00000000 00:00 0 
7ff2e0ebe000-7ff2e0ebf000 r--p 00000000 fe:00 320482                     /usr/lib/locale/C.utf8/LC_NUMERIC
7ff2e0ebf000-7ff2e0ec0000 r--p 00000000 fe:00 320485                     /usr/lib/locale/C.utf8/LC_TIME
7ff2e0ec0000-7ff2e0ec1000 r--p 00000000 fe:00 320474                     /usr/lib/locale/C.utf8/LC_COLLATE
7ff2e0ec1000-7ff2e0ec2000 r--p 00000000 fe:00 320480                     /usr/lib/locale/C.utf8/LC_MONETARY
7ff2e0ec2000-7ff2e0ec3000 r--p 00000000 fe:00 320479                     /usr/lib/locale/C.utf8/LC_MESSAGES/SYS_LC_MESSAGES
7ff2e0ec3000-7ff2e0ec4000 r--p 00000000 fe:00 320483                     /usr/lib/locale/C.utf8/LC_PAPER
7ff2e0ec4000-7ff2e0ec5000 r--p 00000000 fe:00 320481                     /usr/lib/locale/C.utf8/LC_NAME
7ff2e0ec5000-7ff2e0f1c000 r--p 00000000 fe:00 320475                     /usr/lib/locale/C.utf8/LC_CTYPE
7ff2e0f1c000-7ff2e0f20000 r--p 00000000 fe:00 333207                     /usr/lib/x86_64-linux-gnu/liblzma.so.5.4.1
7ff2e0f20000-7ff2e0f3d000 r-xp 00004000 fe:00 333207                     /usr/lib/x86_64-linux-gnu/liblzma.so.5.4.1
7ff2e0f3d000-7ff2e0f49000 r--p 00021000 fe:00 333207                     /usr/lib/x86_64-linux-gnu/liblzma.so.5.4.1
7ff2e0f49000-7ff2e0f4a000 r--p 0002d000 fe:00 333207                     /usr/lib/x86_64-linux-gnu/liblzma.so.5.4.1
7ff2e0f4a000-7ff2e0f4b000 rw-p 0002e000 fe:00 333207                     /usr/lib/x86_64-linux-gnu/liblzma.so.5.4.1
7ff2e0f4b000-7ff2e0f4e000 r--p 00000000 fe:00 333498                     /usr/lib/x86_64-linux-gnu/libunwind.so.8.0.1
7ff2e0f4e000-7ff2e0f58000 r-xp 00003000 fe:00 333498                     /usr/lib/x86_64-linux-gnu/libunwind.so.8.0.1
7ff2e0f58000-7ff2e0f5b000 r--p 0000d000 fe:00 333498                     /usr/lib/x86_64-linux-gnu/libunwind.so.8.0.1
7ff2e0f5b000-7ff2e0f5c000 r--p 0000f000 fe:00 333498                     /usr/lib/x86_64-linux-gnu/libunwind.so.8.0.1
7ff2e0f5c000-7ff2e0f5d000 rw-p 00010000 fe:00 333498                     /usr/lib/x86_64-linux-gnu/libunwind.so.8.0.1
7ff2e0f5d000-7ff2e0f67000 rw-p 00000000 00:00 0 
7ff2e0f67000-7ff2e0f71000 r--p 00000000 fe:00 14884990                   /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so
7ff2e0f71000-7ff2e0fd3000 r-xp 0000a000 fe:00 14884990                   /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so
7ff2e0fd3000-7ff2e0ff3000 r--p 0006c000 fe:00 14884990                   /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so
7ff2e0ff3000-7ff2e0ff5000 r--p 0008c000 fe:00 14884990                   /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so
7ff2e0ff5000-7ff2e0ff6000 rw-p 0008e000 fe:00 14884990                   /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so
7ff2e0ff6000-7ff2e102e000 rw-p 00000000 00:00 0 
7ff2e102e000-7ff2e1054000 r--p 00000000 fe:00 332835                     /usr/lib/x86_64-linux-gnu/libc.so.6
7ff2e1054000-7ff2e11aa000 r-xp 00026000 fe:00 332835                     /usr/lib/x86_64-linux-gnu/libc.so.6
7ff2e11aa000-7ff2e11fd000 r--p 0017c000 fe:00 332835                     /usr/lib/x86_64-linux-gnu/libc.so.6
7ff2e11fd000-7ff2e1201000 r--p 001cf000 fe:00 332835                     /usr/lib/x86_64-linux-gnu/libc.so.6
7ff2e1201000-7ff2e1203000 rw-p 001d3000 fe:00 332835                     /usr/lib/x86_64-linux-gnu/libc.so.6
7ff2e1203000-7ff2e1210000 rw-p 00000000 00:00 0 
7ff2e1210000-7ff2e1211000 r--p 00000000 fe:00 320473                     /usr/lib/locale/C.utf8/LC_ADDRESS
7ff2e1211000-7ff2e1212000 r--p 00000000 fe:00 320484                     /usr/lib/locale/C.utf8/LC_TELEPHONE
7ff2e1212000-7ff2e1213000 r--p 00000000 fe:00 320477                     /usr/lib/locale/C.utf8/LC_MEASUREMENT
7ff2e1213000-7ff2e1214000 r--p 00000000 fe:00 320476                     /usr/lib/locale/C.utf8/LC_IDENTIFICATION
7ff2e1214000-7ff2e121b000 r--s 00000000 fe:00 332280                     /usr/lib/x86_64-linux-gnu/gconv/gconv-modules.cache
7ff2e121b000-7ff2e121d000 rw-p 00000000 00:00 0 
7ff2e121d000-7ff2e1221000 r--p 00000000 00:00 0                          [vvar]
7ff2e1221000-7ff2e1223000 r--p 00000000 00:00 0                          [vvar_vclock]
7ff2e1223000-7ff2e1225000 r-xp 00000000 00:00 0                          [vdso]
7ff2e1225000-7ff2e1226000 r--p 00000000 fe:00 332383                     /usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
7ff2e1226000-7ff2e124c000 r-xp 00001000 fe:00 332383                     /usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
7ff2e124c000-7ff2e1256000 r--p 00027000 fe:00 332383                     /usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
7ff2e1256000-7ff2e1258000 r--p 00031000 fe:00 332383                     /usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
7ff2e1258000-7ff2e125a000 rw-p 00033000 fe:00 332383                     /usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
7ffcde6c6000-7ffcde6e7000 rw-p 00000000 00:00 0                          [stack]
7ffffe000000-7fffffc10000 ---p 00000000 00:00 0 
7fffffc10000-7fffffc11000 rw-p 00000000 00:00 0 
7fffffc11000-7fffffc20000 ---p 00000000 00:00 0 
7fffffc20000-7fffffff0000 rw-p 00000000 00:00 0 
ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]
)";
