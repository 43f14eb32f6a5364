// A program that does nothing: its file is what the version tests read.
int main() {
  return 0;
}
