/*
 * Makes KaveloResult another name for int, in C and C++ alike.
 */
#pragma once
typedef int KaveloResult;
