// An empty program that returns 0 at once and measures nothing.
int main() {}
