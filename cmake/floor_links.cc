// The program of a floor's link check: it only has to link.
int main() { return 0; }
