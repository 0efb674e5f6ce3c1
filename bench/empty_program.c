/* An empty C program: what starting any process costs, the yardstick of an empty batch. */
int main(void) { return 0; }
