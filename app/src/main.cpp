// main.cpp: process entry; everything happens in the application layer's run.
#include "startup/run.hpp"

int main(int argc, char** argv) { return qd_vanteq_lib::startup::run(argc, argv); }
