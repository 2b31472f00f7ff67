#include <cstdio>
int main() { std::puts("ludexa-cli"); return 0; }
